// Pictures of the program's windows in German and English, written as PNG
// files into the build tree's screenshots/ folder for a person to look at.
#include "window_fixture.hpp"
#include "wav_import_dialog.hpp"

#include <QDir>
#include <QImage>
#include <QMenuBar>
#include <QSet>

namespace tonseq_test {
namespace {

// A picture that is not blank shows many colours.
int colourCount(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    return int(colours.size());
}

void savePicture(QWidget& widget, const QString& name)
{
    QDir().mkpath(QStringLiteral(TF_SCREENSHOT_DIR));
    widget.show();
    widget.raise();
    QTest::qWait(300);
    const QImage image = widget.grab().toImage();
    const QString file = QStringLiteral(TF_SCREENSHOT_DIR "/%1.png").arg(name);
    ASSERT_TRUE(image.save(file)) << file.toStdString();
    EXPECT_GT(colourCount(image), 20) << file.toStdString();
}

class ScreenshotTest : public WindowTest, public testing::WithParamInterface<const char*> {};

TEST_P(ScreenshotTest, MainWindowWithASong)
{
    const char* language = GetParam();
    const std::string file = song("Kleine Nachtmusik.mid", 1,
                                  {{"Eine kleine Nachtmusik", "© 1787 Übungsstück", 192 * 4 * 60},
                                   {"Violine", "", 192 * 8}});
    auto& w = open(file, false, language);
    w.resize(640, 400);
    w.command(194);
    savePicture(w, QStringLiteral("main-window-%1").arg(QLatin1String(language)));
    EXPECT_EQ(w.statusText(), text(209));
    EXPECT_EQ(w.menuBar()->actions().first()->text(), QString(language == std::string("de") ? "&Datei" : "&File"));
    w.command(192);

    auto* help = w.context().helpWindow.get();
    help->showPage(resources->helpContents());
    savePicture(*help, QStringLiteral("help-%1").arg(QLatin1String(language)));
    help->close();
}

TEST_P(ScreenshotTest, WavImportDialog)
{
    const char* language = GetParam();
    auto& w = open(std::nullopt, false, language);
    WavImportSettings settings;
    WavImportDialog dialog(settings, *resources, *w.context().helpWindow, dialogs, &w);
    savePicture(dialog, QStringLiteral("wav-import-%1").arg(QLatin1String(language)));
    EXPECT_EQ(dialog.windowTitle(), text(1120));
    dialog.reject();
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenshotTest, testing::Values("de", "en"));

} // namespace
} // namespace tonseq_test
