// voicetest [--words w1,w2,...] [--fast] [FILE.wav]
//
// Opens the speech engine, listens for the given words (the sequencer's
// German command words by default) and prints each recognised word with the
// time since the start. Without a file it listens to the microphone until
// interrupted; with one it ends when the file has been heard. A file that
// cannot be read, or whose format is not taken, is said on stderr with the
// formats that are, and voicetest exits with 1.

#include "tfplatform/speech/smapi.h"
#include "tfvt/voicetype.hpp"
#include "wave_file.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr unsigned long connectionId = 230;

class Listener : public QObject, public VoiceType {
public:
    Listener() : VoiceType(this, QStringLiteral("voicetest"), connectionId)
    {
        handleEventsFor(this);
    }

    void wordRecognized(const QString& word) override
    {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        std::printf("%8.2f s  %s\n", seconds, word.toUtf8().constData());
        std::fflush(stdout);
    }

protected:
    // The notifications the wrapper leaves alone: the end of the audio.
    bool event(QEvent* e) override
    {
        if (e->type() == tf::vt::EngineEvent::typeFor(connectionId)) {
            std::printf("end of audio\n");
            QCoreApplication::quit();
            return true;
        }
        return QObject::event(e);
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

int usage()
{
    std::fprintf(stderr, "usage: voicetest [--words w1,w2,...] [--fast] [FILE.wav]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList words = {"Abspielen", "Aufnehmen",    "Pause",         "Stopp",
                         "Vorspulen", "Zurückspulen", "Nächster Satz", "Voriger Satz"};
    std::string file;
    bool fast = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--words" && i + 1 < args.size()) {
            words = args[++i].split(',', Qt::SkipEmptyParts);
        } else if (args[i] == "--fast") {
            fast = true;
        } else if (args[i].startsWith("-")) {
            return usage();
        } else if (file.empty()) {
            file = args[i].toStdString();
        } else {
            return usage();
        }
    }
    if (words.isEmpty())
        return usage();
    if (!file.empty()) {
        try {
            tf::speech::readWaveFile(file);
        } catch (const tf::speech::WaveFileError& e) {
            std::fprintf(stderr, "voicetest: %s\n", e.what());
            return 1;
        }
        ::setenv("TONFOLIO_SMAPI_AUDIO", file.c_str(), 1);
        if (fast)
            ::setenv("TONFOLIO_SMAPI_AUDIO_PACE", "fast", 1);
    }

    Listener listener;
    try {
        listener.openEngine();
        if (!listener.isOpen()) {
            std::fprintf(stderr, "voicetest: the speech engine (libsmapi.so) is not installed\n");
            return 1;
        }
        const std::vector<QString> vocabulary(words.begin(), words.end());
        listener.defineVocabular("voicetest", vocabulary.size(), vocabulary.data());
        listener.enableVocabular("voicetest", 1);
        listener.startRecognition();
        std::printf("listening for: %s\n", words.join(", ").toUtf8().constData());
        std::fflush(stdout);
        const int result = QCoreApplication::exec();
        listener.closeEngine();
        return result;
    } catch (const tf::ui::UiException& e) {
        if (e.errorId() == SM_RC_AUDIO_FAILED)
            std::fprintf(stderr, "voicetest: the speech engine cannot read %s (taken: %s)\n",
                         file.empty() ? "the microphone" : file.c_str(),
                         tf::speech::acceptedAudioFiles);
        else
            std::fprintf(stderr, "voicetest: %s %lu\n", e.what(), e.errorId());
        return 1;
    }
}
