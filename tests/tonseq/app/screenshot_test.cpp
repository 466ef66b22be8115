// Pictures of the program's windows in German and English, written as PNG
// files into the build tree's screenshots/ folder for a person to look at.
#include "settings_notebook.hpp"
#include "settings_pages.hpp"
#include "wav_import_dialog.hpp"
#include "window_fixture.hpp"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QMenuBar>
#include <QSet>
#include <QTabWidget>

namespace tonseq_test {
namespace {

// A picture that is not blank shows many colours.
int colourCount(const QImage& image)
{
    // Looks at every second pixel in both directions, a quarter of the picture: 640 by 400 pixels
    // give 320 * 200 = 64000 samples. That is plenty for telling a drawn window from a blank one.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// Shows the widget, lets it paint, and writes what it looks like as name.png. It returns void
// because ASSERT_TRUE needs that; a failed save leaves this helper but not the calling test, which
// goes on to its next step.
void savePicture(QWidget& widget, const QString& name)
{
    QDir().mkpath(QStringLiteral(TF_SCREENSHOT_DIR));
    widget.show();
    widget.raise();
    // Waits with the event loop running, so that layout and painting are done before the picture
    // is taken.
    QTest::qWait(300);
    const QImage image = widget.grab().toImage();
    const QString file = QStringLiteral(TF_SCREENSHOT_DIR "/%1.png").arg(name);
    ASSERT_TRUE(image.save(file)) << file.toStdString();
    EXPECT_GT(colourCount(image), 20) << file.toStdString();
}

// Joins the window fixture with a language parameter, so the tests below can use open() and text()
// as well as GetParam().
class ScreenshotTest : public WindowTest, public testing::WithParamInterface<const char*> {};

TEST_P(ScreenshotTest, MainWindowWithASong)
{
    const char* language = GetParam();
    const std::string file = song(
        "Kleine Nachtmusik.mid", 1,
        {{"Eine kleine Nachtmusik", "© 1787 Übungsstück", 192 * 4 * 60}, {"Violine", "", 192 * 8}});
    auto& w = open(file, false, language);
    w.resize(640, 400);
    w.command(194);
    savePicture(w, QStringLiteral("main-window-%1").arg(QLatin1String(language)));
    // Checked after the picture, so the wait in savePicture() has already passed and the status
    // text is the one the picture was taken with.
    EXPECT_EQ(w.statusText(), text(209));
    EXPECT_EQ(w.menuBar()->actions().first()->text(),
              QString(language == std::string("de") ? "&Datei" : "&File"));
    w.command(192);

    // The window's context owns the help window; it is borrowed here and closed, not deleted.
    auto* help = w.context().helpWindow.get();
    help->showPage(resources->helpContents());
    savePicture(*help, QStringLiteral("help-%1").arg(QLatin1String(language)));
    help->close();
}

// The status line after a playback whose output lost messages: the
// longest status text the window shows.
TEST_P(ScreenshotTest, MainWindowAfterLostMessages)
{
    const char* language = GetParam();
    // The virtual devices are set up before open(), so the window starts with them. An output with
    // room for 0 messages is what makes the playback lose some and end with text 211.
    tf::platform::midi::VirtualConfig config;
    config.outputs = {"Virtual Out"};
    config.inputs = {"Virtual In"};
    config.outputRoom = 0;
    tf::platform::midi::VirtualBackend::configure(config);
    auto& w = open(song("kurz.mid", 0, {{"Tonleiter", "", 8}}), false, language);
    w.resize(640, 400);
    w.command(194);
    // The picture must show the final status line, so it is taken once text 211 has appeared; the
    // test gives up after ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.statusTextId() == 211; }, 10000));
    savePicture(w, QStringLiteral("main-window-lost-%1").arg(QLatin1String(language)));
}

TEST_P(ScreenshotTest, WavImportDialog)
{
    const char* language = GetParam();
    auto& w = open(std::nullopt, false, language);
    // Declared before the dialog that is built on it, so the settings are destroyed after it.
    WavImportSettings settings;
    WavImportDialog dialog(settings, *resources, *w.context().helpWindow, dialogs, &w);
    savePicture(dialog, QStringLiteral("wav-import-%1").arg(QLatin1String(language)));
    EXPECT_EQ(dialog.windowTitle(), text(1120));
    dialog.reject();
}

TEST_P(ScreenshotTest, SettingsNotebookPages)
{
    const char* language = GetParam();
    tf::platform::midi::VirtualConfig config;
    config.outputs = {"Synthesizer", "USB MIDI Interface 1"};
    config.inputs = {"USB-Keyboard"};
    tf::platform::midi::VirtualBackend::configure(config);
    SettingsProfile(ini).writeDirectories({"/home/anna/Musik/MIDI", "/home/anna/Musik/Aufnahmen"});
    // Recording is 2 although the keyboard is the sole input: the number is the index of an
    // instance among the sequencer's, not a place in the list of inputs.
    SettingsProfile(ini).writeDevices({1, 2, 1, "USB MIDI Interface 1", "USB-Keyboard"});
    // The current directory belongs to the whole process, so it is put back at the end for the
    // tests that follow.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QStringLiteral(TF_RESOURCE_DIR)); // the language files to list
    auto& w = open(std::nullopt, false, language);
    SettingsNotebook notebook(w.context(), &w);
    // The defaults come before the switch because they turn voice control off, which would leave
    // the word fields disabled in the picture.
    notebook.voicePage().resetToDefaults();
    notebook.voicePage().voiceSwitch()->setChecked(true);
    // Used for the file names, in the order of the notebook's tabs; a page moved in the notebook
    // must be moved here too.
    const char* names[] = {"language", "directories", "voice", "devices"};
    for (int page = 0; page < 4; ++page) {
        notebook.notebook()->setCurrentIndex(page);
        savePicture(notebook, QStringLiteral("settings-%1-%2")
                                  .arg(QLatin1String(names[page]), QLatin1String(language)));
    }
    EXPECT_EQ(notebook.windowTitle(), text(161));
    notebook.reject();
    QDir::setCurrent(previous);
}

// Runs each test above once per language. The parameter is part of the picture names, so the two
// runs do not overwrite each other's files.
INSTANTIATE_TEST_SUITE_P(Languages, ScreenshotTest, testing::Values("de", "en"));

} // namespace
} // namespace tonseq_test
