#pragma once

/* The speech manager interface: fifteen procedures with C linkage that a
 * speech engine library (libsmapi.so) exports and the wrapper in tfvt looks
 * up by name at run time. Every procedure returns SM_RC_OK (0) on success and
 * an error code otherwise. Only types live here: nothing links against the
 * engine. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One entry of an attribute list. The value is pointer-sized because the
 * attribute "windowHandle" carries the address of an SmWindowPost. */
typedef struct SmAttribute {
    const char* name;
    intptr_t value;
} SmAttribute;

/* One vocabulary word as handed to SmDefineVocab. size counts the text's
 * bytes including the terminating zero. */
typedef struct SmVocabWord {
    uint32_t flags;
    uint16_t size;
    uint16_t reserved;
    const char* text;
} SmVocabWord;

/* One recognised word as returned by SmGetFirmWords: 24 bytes, the text
 * pointer at byte 12 (hence the 4-byte packing on 64-bit systems). Times are
 * milliseconds since the audio source was opened. */
#pragma pack(push, 4)
typedef struct SmFirmWord {
    uint32_t flags;
    uint32_t startMs;
    uint32_t endMs;
    const char* text;
    int32_t score;
} SmFirmWord;
#pragma pack(pop)

/* The window a client connects: the engine calls post(context, connectionId,
 * messageId) from its own thread; the client turns that into an event of its
 * window and later hands messageId to SmReceiveMsg on the window's thread. */
typedef struct SmWindowPost {
    void (*post)(void* context, uint32_t connectionId, uintptr_t messageId);
    void* context;
} SmWindowPost;

typedef struct SmMessageData* SmMessage;
typedef uint32_t SmReply;

enum {
    SM_RC_OK = 0,
    SM_RC_NOT_OPEN = 2001,        /* SmOpen was not called, or SmClose was */
    SM_RC_ALREADY_OPEN = 2002,    /* a second SmOpen without SmClose */
    SM_RC_NOT_CONNECTED = 2003,   /* an operation that needs SmConnect first */
    SM_RC_BAD_ARGUMENT = 2004,    /* a missing or malformed argument or attribute */
    SM_RC_NO_SUCH_VOCAB = 2005,   /* the vocabulary name is not defined */
    SM_RC_VOCAB_EXISTS = 2006,    /* the vocabulary name is defined already */
    SM_RC_BAD_WORD = 2007,        /* a word the engine cannot pronounce */
    SM_RC_NO_SUCH_MESSAGE = 2008, /* a message id that is unknown or already taken */
    SM_RC_WRONG_MESSAGE = 2009,   /* SmGetFirmWords on a message without words */
    SM_RC_ENGINE_FAILED = 2010,   /* the recogniser or its model could not be loaded */
    SM_RC_AUDIO_FAILED = 2011     /* the audio source could not be opened or read */
};

/* Message types delivered through SmGetMsgType. */
enum {
    SM_MSG_RECOGNIZED_WORDS = 106, /* words recognised; SmGetFirmWords has them */
    SM_MSG_AUDIO_ENDED = 119,      /* the audio source has ended (file audio) or failed */
    SM_MSG_MIC_ON_REQUEST = 122,   /* the engine asks the client to switch the microphone on */
    SM_MSG_MIC_OFF_REQUEST = 123   /* the engine asks the client to switch the microphone off */
};

typedef int32_t (*SmOpenFn)(uint32_t count, const SmAttribute* attributes);
typedef int32_t (*SmConnectFn)(uint32_t count, const SmAttribute* attributes, SmReply* reply);
typedef int32_t (*SmRequestFocusFn)(SmReply* reply);
typedef int32_t (*SmDisconnectFn)(uint32_t count, const SmAttribute* attributes, SmReply* reply);
typedef int32_t (*SmCloseFn)(void);
typedef int32_t (*SmMicOnFn)(SmReply* reply);
typedef int32_t (*SmMicOffFn)(SmReply* reply);
typedef int32_t (*SmDefineVocabFn)(const char* name, uint16_t count, SmVocabWord** words,
                                   SmReply* reply);
typedef int32_t (*SmUndefineVocabFn)(const char* name, SmReply* reply);
typedef int32_t (*SmEnableVocabFn)(const char* name, SmReply* reply);
typedef int32_t (*SmDisableVocabFn)(const char* name, SmReply* reply);
typedef int32_t (*SmRecognizeNextWordFn)(SmReply* reply);
/* The message stays valid until the next SmReceiveMsg or SmClose. */
typedef int32_t (*SmReceiveMsgFn)(uintptr_t messageId, SmMessage* message);
typedef int32_t (*SmGetMsgTypeFn)(SmMessage message, uint32_t* type);
/* The words stay valid as long as the message. */
typedef int32_t (*SmGetFirmWordsFn)(SmMessage message, uint32_t* count, SmFirmWord** words);

/* The procedures an engine library exports (for the engine's own sources;
 * clients resolve them with dlsym into the pointer types above). The engine
 * library is built with hidden visibility: these are what it exports. */
#pragma GCC visibility push(default)
int32_t SmOpen(uint32_t count, const SmAttribute* attributes);
int32_t SmConnect(uint32_t count, const SmAttribute* attributes, SmReply* reply);
int32_t SmRequestFocus(SmReply* reply);
int32_t SmDisconnect(uint32_t count, const SmAttribute* attributes, SmReply* reply);
int32_t SmClose(void);
int32_t SmMicOn(SmReply* reply);
int32_t SmMicOff(SmReply* reply);
int32_t SmDefineVocab(const char* name, uint16_t count, SmVocabWord** words, SmReply* reply);
int32_t SmUndefineVocab(const char* name, SmReply* reply);
int32_t SmEnableVocab(const char* name, SmReply* reply);
int32_t SmDisableVocab(const char* name, SmReply* reply);
int32_t SmRecognizeNextWord(SmReply* reply);
int32_t SmReceiveMsg(uintptr_t messageId, SmMessage* message);
int32_t SmGetMsgType(SmMessage message, uint32_t* type);
int32_t SmGetFirmWords(SmMessage message, uint32_t* count, SmFirmWord** words);
#pragma GCC visibility pop

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(SmFirmWord) == 24, "recognised-word records are 24 bytes");
static_assert(offsetof(SmFirmWord, text) == 12, "the word text pointer sits at byte 12");
#endif
