/*
 * Runs the start-up steps in their order, loadResources() and then createWindow(), and checks what
 * the command line, the environment and the profile decide. The working directory is a temporary
 * folder, so relative names such as tonseq.ini or tfsresxx.rcc resolve there and what one start
 * stores is found by the next. Scripted dialogs give the answers and keep the messages for the
 * checks.
 */
#include "window_fixture.hpp"

#include "startup.hpp"

#include "tonseq/settings/ini_file_name.hpp"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace tonseq_test {
namespace {

using tf::app::Reply;
using tf::app::Startup;
using tf::app::StepOutcome;

// Starts in a folder of its own that holds both language files, with no
// environment variable and no shared profile.
class StartupTest : public testing::Test {
protected:
    void SetUp() override
    {
        useVirtualDevices();
        for (const char* language : {"de", "en"})
            std::filesystem::copy_file(resourceFile(language).toStdString(),
                                       dir.file(std::string("tfsres") + language + ".rcc"));
        // The working directory belongs to the whole process, so the old one is kept for
        // TearDown().
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        ::unsetenv(tf::settings::iniFileVariable);
        ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    }
    void TearDown() override
    {
        // Leaves the folder while `dir` still exists: members are destroyed only after TearDown().
        std::filesystem::current_path(m_previous);
        ::unsetenv(tf::settings::iniFileVariable);
    }

    tf::test::TempDir dir;
    ScriptedDialogs dialogs;

private:
    std::filesystem::path m_previous;
};

TEST_F(StartupTest, SwitchesSettleIniLanguageFileAndAutoSave)
{
    const std::string first = dir.file("eins.mid");
    const std::string second = dir.file("zwei.mid");
    writeBytes(first, songBytes(0, {{"Eins", "", 192}}));
    writeBytes(second, songBytes(0, {{"Zwei", "", 192}}));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* environment; // or null
        std::string ini;
        QString language;
        std::string file;
        bool autoSave;
    };
    const std::string other = dir.file("anders.ini");
    // Switches are taken with "-" or "/" and in either case: "-I" and "/S" stand for -i and -s.
    // The value follows its letter without a space.
    const Case cases[] = {
        {"no arguments", {}, nullptr, "tonseq.ini", "tfsresde", "", false},
        {"-i beats the environment", {"-I" + other}, "env.ini", other, "tfsresde", "", false},
        {"the environment", {}, "env.ini", "env.ini", "tfsresde", "", false},
        {"-x ignored", {"-xyz"}, nullptr, "tonseq.ini", "tfsresde", "", false},
        {"two file names: the last",
         {first, second},
         nullptr,
         "tonseq.ini",
         "tfsresde",
         second,
         false},
        {"-s alone", {"/S"}, nullptr, "tonseq.ini", "tfsresde", "", true},
    };
    // The cases share one folder and so one tonseq.ini; a switch that was stored by mistake would
    // show up in a later case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.environment)
            ::setenv(tf::settings::iniFileVariable, c.environment, 1);
        else
            ::unsetenv(tf::settings::iniFileVariable);
        Startup startup(c.arguments, dialogs);
        EXPECT_EQ(startup.iniFileName(), c.ini);
        ASSERT_EQ(startup.loadResources(), StepOutcome::done);
        EXPECT_EQ(startup.resources()->name(), c.language);
        ASSERT_EQ(startup.createWindow(), StepOutcome::done);
        EXPECT_EQ(startup.options().autoSave, c.autoSave);
        // The song is loaded by a worker, so its name and title are read only after the worker is
        // done.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !startup.window()->workersBusy(); }, 10000));
        EXPECT_EQ(startup.window()->fileName(), c.file);
        // Only the case with two file names expects a file, hence the fixed title of the second
        // song.
        if (!c.file.empty()) {
            EXPECT_EQ(startup.window()->titleText(), QStringLiteral("Zwei"));
        }
    }
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(StartupTest, LanguageSwitchIsStoredForTheNextStart)
{
    {
        // The block ends this start before the next one begins, so the language can only come from
        // the profile.
        Startup startup({"-rtfsresen"}, dialogs);
        ASSERT_EQ(startup.loadResources(), StepOutcome::done);
        EXPECT_EQ(startup.resources()->string(1), QStringLiteral("English"));
    }
    Startup next({}, dialogs);
    ASSERT_EQ(next.loadResources(), StepOutcome::done);
    EXPECT_EQ(next.resources()->name(), QStringLiteral("tfsresen"));
    EXPECT_EQ(SettingsProfile("tonseq.ini").readResourceLibrary().name, "tfsresen");
}

TEST_F(StartupTest, MissingLanguageFileAsksRetryCancelOrGoOn)
{
    Startup cancelled({"-rtfsresxx"}, dialogs);
    // Retry tries the file again, which is still missing, so the second answer is used up by a
    // second message.
    dialogs.replies = {Reply::retry, Reply::cancel};
    EXPECT_EQ(cancelled.loadResources(), StepOutcome::cancelled);
    ASSERT_EQ(dialogs.messages.size(), 2u); // shown again after Retry
    EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("tfsresxx")));
    EXPECT_EQ(dialogs.messages[0].buttons, tf::app::Buttons::retryCancelIgnore);

    Startup goOn({"-rtfsresxx"}, dialogs);
    dialogs.replies = {Reply::ignore};
    // Going on leaves a resources object without texts: it gives the id in brackets, and the
    // window can still be created.
    EXPECT_EQ(goOn.loadResources(), StepOutcome::skipped);
    ASSERT_NE(goOn.resources(), nullptr);
    EXPECT_EQ(goOn.resources()->string(210), QStringLiteral("[210]"));
    EXPECT_EQ(goOn.createWindow(), StepOutcome::done);

    // Retry once the file is there: the step succeeds.
    Startup retried({"-rtfsresxx"}, dialogs);
    // Drops the messages of the two starts above, so that the count below is that of this start.
    dialogs.messages.clear();
    dialogs.replies = {Reply::retry};
    // Runs while the message is up, so the file is there before Retry looks for it.
    dialogs.onMessage = [] { std::filesystem::copy_file("tfsresen.rcc", "tfsresxx.rcc"); };
    EXPECT_EQ(retried.loadResources(), StepOutcome::done);
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(retried.resources()->string(1), QStringLiteral("English"));
}

} // namespace
} // namespace tonseq_test
