/*
 * Starts the setupprf program as a child process and checks what it prints, how it exits and what
 * it leaves in a profile. A table of command lines drives one parameterised test, which puts a
 * fresh profile's path into the arguments and reads the stored entry back through ProfileFile.
 * Separate tests cover a profile with earlier entries, a file that is no profile, the shared
 * profile below the configuration directory and a write that fails. They all go through
 * runSetupprf, which points HOME and XDG_CONFIG_HOME into a temporary directory, so the user's own
 * settings stay out of play.
 */
#include "tfplatform/profile/profile_file.hpp"
#include "tfplatform/profile/shared_profile.hpp"

#include "tfsupport/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using tf::profile::ProfileFile;

namespace {

// The status stays -1 when no pipe could be made or the program did not exit by itself; no test
// expects that value.
struct Outcome {
    std::string output;
    int status = -1;
};

// Runs setupprf with the arguments, HOME and XDG_CONFIG_HOME below home, and
// returns what it printed and its exit status.
Outcome runSetupprf(const std::vector<std::string>& arguments, const std::filesystem::path& home)
{
    // Holds pointers into the caller's strings, which outlive the fork; the first entry is the
    // program's own name.
    std::vector<const char*> argv{SETUPPRF_PATH};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    // execve finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    // Named variables, because the environment array keeps only pointers to their characters. The
    // array replaces the whole environment, so nothing from the test's own reaches the program.
    const std::string homeVariable = "HOME=" + home.string();
    const std::string configVariable = "XDG_CONFIG_HOME=" + (home / "config").string();
    const char* environment[] = {homeVariable.c_str(), configVariable.c_str(), "LC_ALL=de_DE.UTF-8",
                                 nullptr};

    // Element 0 is the reading end, element 1 the writing end. Only standard output goes into the
    // pipe; standard error stays that of the test.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t pid = ::fork();
    // In the child: if execve returns, it has failed, and 127 tells that apart from the 0 and 1
    // the tests expect. _exit skips the exit handlers and buffered output copied from the test
    // process.
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execve(SETUPPRF_PATH, const_cast<char* const*>(argv.data()),
                 const_cast<char* const*>(environment));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent has closed its writing end by now; otherwise read would wait for ever instead of
    // reporting the end of the output.
    Outcome outcome;
    char buffer[256];
    // Reads to the end before waiting, as a child that fills the pipe would block while the parent
    // waits for it.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        outcome.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

const std::string usage =
    "setupprf.exe -d<IniDatei> -a<AppName> -k<SchlüsselName> [-i<int>]|[-s<String>]\n";

// Builds a string from numbers, so that zero bytes count: bytes({0, 0, 0, 0}) has four characters,
// where a plain literal would end at the first zero.
std::string bytes(std::initializer_list<unsigned> values)
{
    std::string result;
    for (unsigned v : values)
        result += static_cast<char>(v);
    return result;
}

// An empty text in stored demands an entry without content, while nullopt demands that the profile
// file does not exist at all.
struct Case {
    const char* name;
    std::vector<std::string> arguments; // "@" stands for the profile's name
    std::string output;
    int status;
    std::optional<std::string> stored; // under App / Key; nothing: no profile written
};

// Integers are expected as four bytes, lowest first: 258 is 0x0102 and gives 2, 1, 0, 0; -12 is
// 0xFFFFFFF4 and gives F4 FF FF FF; 4294967297 is 2^32 + 1 and leaves 1.
const Case cases[] = {
    {"NoArguments", {}, usage, 1, std::nullopt},
    {"OnlyRequiredSwitchesStoreAZeroInteger",
     {"-d@", "-aApp", "-kKey"},
     "",
     0,
     bytes({0, 0, 0, 0})},
    {"NegativeInteger", {"-d@", "-aApp", "-kKey", "-i-12"}, "", 0, bytes({0xF4, 0xFF, 0xFF, 0xFF})},
    {"IntegerEndsAtTheFirstNonDigit",
     {"-d@", "-aApp", "-kKey", "-i12abc"},
     "",
     0,
     bytes({12, 0, 0, 0})},
    {"EmptyIntegerIsZero", {"-d@", "-aApp", "-kKey", "-i"}, "", 0, bytes({0, 0, 0, 0})},
    {"IntegerAfterWhiteSpaceAndSign",
     {"-d@", "-aApp", "-kKey", "-i \t+258"},
     "",
     0,
     bytes({2, 1, 0, 0})},
    {"IntegerBeyond32BitsWraps",
     {"-d@", "-aApp", "-kKey", "-i4294967297"},
     "",
     0,
     bytes({1, 0, 0, 0})},
    {"TextWinsOverInteger", {"-d@", "-aApp", "-kKey", "-sHello", "-i5"}, "", 0, "Hello"},
    {"TextWinsInEitherOrder", {"-i5", "-sHello", "-d@", "-aApp", "-kKey"}, "", 0, "Hello"},
    {"EmptyTextIsAnEmptyEntry", {"-d@", "-aApp", "-kKey", "-s"}, "", 0, ""},
    {"TextWithSyntaxCharacters",
     {"-d@", "-aApp", "-kKey", "-s =[x]\\n;\n\xC3\xBC "},
     "",
     0,
     " =[x]\\n;\n\xC3\xBC "},
    {"SwitchLettersInEitherCaseWithSlash",
     {"/D@", "/aApp", "-KKey", "/S/opt/tonseq.ini"},
     "",
     0,
     "/opt/tonseq.ini"},
    {"LaterSwitchWins",
     {"-d@", "-aApp", "-kOther", "-kKey", "-sfirst", "-ssecond"},
     "",
     0,
     "second"},
    {"OtherLettersAreIgnored", {"-d@", "-aApp", "-kKey", "-x1", "-", "/", "-sv"}, "", 0, "v"},
    {"BareWordAfterTheRequiredSwitches",
     {"-d@", "-aApp", "-kKey", "-sv", "word"},
     "Unbekannter Parameter\n",
     1,
     std::nullopt},
    {"EmptyArgument", {"-d@", "-aApp", "-kKey", ""}, "Unbekannter Parameter\n", 1, std::nullopt},
    {"MissingKey", {"-d@", "-aApp", "-sv"}, usage, 1, std::nullopt},
    {"MissingProfile", {"-aApp", "-kKey"}, usage, 1, std::nullopt},
    {"EmptyProfileName",
     {"-d", "-aApp", "-kKey"},
     "Feher beim öffnen der Ini-Datei\n",
     1,
     std::nullopt},
};

// GoogleTest makes a new fixture for each case, so no case sees a profile written by another.
class SetupprfCommandLine : public testing::TestWithParam<Case> {
protected:
    tf::test::TempDir dir;
};

} // namespace

TEST_P(SetupprfCommandLine, PrintsExitsAndStoresAsTabled)
{
    const Case& c = GetParam();
    const std::string profile = dir.file("setup.ini");
    std::vector<std::string> arguments;
    // Taken by value, since the table is const and the placeholder is replaced in the copy.
    for (std::string argument : c.arguments) {
        // Replaces the first "@" of an argument only: "-d@" becomes "-d" followed by the full path
        // of setup.ini.
        if (const auto at = argument.find('@'); at != std::string::npos)
            argument.replace(at, 1, profile);
        arguments.push_back(argument);
    }
    const Outcome outcome = runSetupprf(arguments, dir.path());
    EXPECT_EQ(outcome.output, c.output);
    EXPECT_EQ(outcome.status, c.status);
    if (!c.stored) {
        EXPECT_FALSE(std::filesystem::exists(profile));
        return;
    }
    const ProfileFile written(profile, ProfileFile::OpenMode::existing);
    EXPECT_EQ(written.readString("Key", "App"), *c.stored);
    // Exactly one application, so a section written by mistake beside App fails the case.
    EXPECT_EQ(written.applicationNames(), std::vector<std::string>{"App"});
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupprfCommandLine, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& param) {
                             // Becomes part of the test's name, so each name in the table must be
                             // unique and made of letters and digits.
                             return param.param.name;
                         });

TEST(Setupprf, AddsToAnExistingProfileAndRefusesAFileThatIsNone)
{
    tf::test::TempDir dir;
    const std::string profile = dir.file("tonseq.ini");
    // The order is key, value, application. The temporary object is gone before the program opens
    // the same file.
    ProfileFile(profile).writeString("DateiName", "tfsresen", "Resource Library");
    EXPECT_EQ(runSetupprf({"-d" + profile, "-aToolbar", "-kAnzeigen", "-s0"}, dir.path()).status,
              0);
    const ProfileFile written(profile);
    EXPECT_EQ(written.readString("DateiName", "Resource Library"), "tfsresen");
    EXPECT_EQ(written.readString("Anzeigen", "Toolbar"), "0");

    // The start of a MIDI file: a tag of 4 bytes, a length of 4 and 6 bytes of data, 14 in all,
    // which the refused call must leave at that size.
    const std::string binary = dir.file("song.mid");
    tf::test::writeFileBytes(binary, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 1, 0xE0});
    const Outcome outcome = runSetupprf({"-d" + binary, "-aApp", "-kKey"}, dir.path());
    EXPECT_EQ(outcome.output, "Feher beim öffnen der Ini-Datei\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(tf::test::readFileBytes(binary).size(), 14u);
}

TEST(Setupprf, RecordsTheSettingsFileInTheSharedProfile)
{
    tf::test::TempDir home;
    // Lies below the XDG_CONFIG_HOME that runSetupprf sets. The test does not create the folders,
    // so the program has to.
    const std::filesystem::path shared = home.path() / "config" / "tonfolio" / "system.ini";
    // Names with spaces need no quotes, as each argument reaches the program directly and not
    // through a shell.
    const Outcome outcome = runSetupprf({"-d" + shared.string(), "-aTonfolio Sequencer",
                                         "-kIniDatei 1.0", "-s/opt/tonseq/tonseq.ini"},
                                        home.path());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(ProfileFile(shared, ProfileFile::OpenMode::existing)
                  .readString("IniDatei 1.0", "Tonfolio Sequencer"),
              "/opt/tonseq/tonseq.ini");
}

TEST(Setupprf, ReportsAWriteThatFails)
{
    // A file of the kernel's: it opens and reads as text, but nothing can be created beside it.
    const char* readOnly = "/proc/version";
    if (::access(readOnly, R_OK) != 0)
        GTEST_SKIP() << readOnly << " is not readable";
    tf::test::TempDir home;
    const Outcome outcome =
        runSetupprf({std::string("-d") + readOnly, "-aApp", "-kKey"}, home.path());
    // Differs from the message for a file that cannot be opened, which shows that the program got
    // as far as writing.
    EXPECT_EQ(outcome.output, "Fehler beim Schreiben der Ini-Datei\n");
    EXPECT_EQ(outcome.status, 1);
}
