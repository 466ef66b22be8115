/*
 * Holds the German and English language libraries against each other and against what the program
 * asks of them: texts, help pages and menus. The first three tests load the library files directly
 * and compare ids, links and commands, so a gap shows up without a window. The parser test works
 * on short texts written in place and needs no library. The last test goes the other way round: it
 * drives a real window through its commands and then asks the loaded resources which ids were
 * requested but not found.
 */
#include "window_fixture.hpp"

#include "menu_description.hpp"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace tonseq_test {
namespace {

// A set drops order and repeats, so two libraries that list the same ids in a different order
// still compare equal.
QSet<int> idsOf(const QList<int>& ids)
{
    return QSet<int>(ids.begin(), ids.end());
}

// Walks the menu tree depth first, an entry's own id before those of its children. An entry with
// id 0 adds nothing itself, but its children are still visited, so commands below a submenu
// without a number are not lost.
QList<int> commandIds(const QList<tf::app::MenuEntry>& entries)
{
    QList<int> ids;
    for (const auto& entry : entries) {
        if (entry.id != 0)
            ids << entry.id;
        ids << commandIds(entry.children);
    }
    return ids;
}

// The two id sets must match in both directions, which finds a text added to one language alone.
// An id absent from both would pass that comparison, hence the list of named ids checked
// afterwards.
TEST(LanguageResourcesTest, BothLanguagesHoldTheSameIdsAndEveryNamedOne)
{
    const LanguageResources german(resourceFile("de"));
    const LanguageResources english(resourceFile("en"));
    EXPECT_EQ(idsOf(german.stringIds()), idsOf(english.stringIds()));
    // Every id the program names: messages, status texts, labels, dialogs,
    // the notebook, the voice words, the note names, product information.
    QList<int> named{1, 2, 5, 10, 11, 20, 21, 22, 161, 176, 177, 178, 196, 200, 201, 202, 203, 204};
    for (int id = 205; id <= 217; ++id)
        named << id;
    named << 220 << 221 << 240 << 241 << 242 << 243 << 245 << 246 << 247 << 248 << 251 << 252
          << 253;
    for (int id = 1000; id <= 1007; ++id)
        named << id;
    for (int id = 1082; id <= 1089; ++id)
        named << id;
    for (int id = 1120; id <= 1149; ++id)
        named << id;
    // These ids come in pairs: 112 stands for 112 and 2112, 194 for 194 and 2194. That 161 is
    // already in the list above does no harm, as a repeated id is just looked up twice.
    for (int id : {112, 115, 161, 180, 182, 184, 186, 188, 190, 192, 194})
        named << id << 2000 + id;
    for (int id : named) {
        EXPECT_TRUE(german.contains(id)) << "German lacks " << id;
        EXPECT_TRUE(english.contains(id)) << "English lacks " << id;
    }
    EXPECT_EQ(german.string(1), QStringLiteral("Deutsch"));
    EXPECT_EQ(english.string(1), QStringLiteral("English"));
    EXPECT_FALSE(german.helpContents().isEmpty());
    EXPECT_FALSE(english.helpIndex().isEmpty());
}

// Every page of the help library has its title, the navigation line and
// the shared style, and every link of every page (the help table's entries
// included) leads to a page of the library and, with a fragment, to an id
// on that page.
TEST(LanguageResourcesTest, EveryHelpLinkLeadsToAPageAndAnchorOfItsLibrary)
{
    // The raw strings carry the delimiter re because the patterns contain a parenthesis followed
    // by a quote, which would end a plain raw string.
    const QRegularExpression idPattern(QStringLiteral(R"re(id="([^"]+)")re"));
    // Group 1 is the file part and may be empty; group 2 exists if the link has a fragment.
    // "a.html#x" gives "a.html" and "x", "#x" gives "" and "x".
    const QRegularExpression linkPattern(QStringLiteral(R"re(href="([^"#]*)(?:#([^"]*))?")re"));
    for (const char* language : {"de", "en"}) {
        SCOPED_TRACE(language);
        const LanguageResources resources(resourceFile(language));
        const QDir root(resources.helpRoot());
        QHash<QString, QString> pages;
        for (const QString& name : root.entryList({QStringLiteral("*.html")})) {
            QFile file(root.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            pages.insert(name, QString::fromUtf8(file.readAll()));
        }
        // These floors stop the test here if the folder is empty or nearly so; the loop over the
        // pages would otherwise have little to check.
        ASSERT_TRUE(pages.contains(QStringLiteral("keywords.html")));
        ASSERT_GE(pages.size(), 10);

        QStringList links;
        // The help table's addresses are cut down to file name and fragment, the form in which the
        // pages write their links, so one loop can check both kinds.
        for (const QUrl& entry : {resources.helpContents(), resources.helpIndex(),
                                  resources.helpPanel(7), resources.helpPanel(22)})
            links << entry.fileName() + (entry.hasFragment() ? '#' + entry.fragment() : QString());
        for (auto page = pages.cbegin(); page != pages.cend(); ++page) {
            SCOPED_TRACE(page.key().toStdString());
            EXPECT_TRUE(page->contains(QStringLiteral("<title>"))) << "no title";
            EXPECT_TRUE(page->contains(QStringLiteral("<p class=\"nav\">"))) << "no navigation";
            EXPECT_TRUE(page->contains(QStringLiteral("#7a1c1c"))) << "no style";
            // A link without a file part means the page it stands on, so "#x" on a.html is stored
            // as "a.html#x".
            for (const auto& link : linkPattern.globalMatch(*page))
                links << (link.captured(1).isEmpty() ? page.key() : link.captured(1)) +
                             (link.hasCaptured(2) ? '#' + link.captured(2) : QString());
        }
        // Runs after the pages are read, since a link may lead to a page that comes later in the
        // folder. A link without a fragment is done once its page is found.
        for (const QString& link : links) {
            const QString target = link.section('#', 0, 0);
            const QString anchor = link.section('#', 1);
            ASSERT_TRUE(pages.contains(target)) << link.toStdString();
            if (anchor.isEmpty())
                continue;
            QSet<QString> ids;
            for (const auto& id : idPattern.globalMatch(pages.value(target)))
                ids.insert(id.captured(1));
            EXPECT_TRUE(ids.contains(anchor)) << link.toStdString();
        }
    }
}

TEST(LanguageResourcesTest, MenusHaveTheSameCommandsInBothLanguages)
{
    const auto german = tf::app::parseMenu(LanguageResources(resourceFile("de")).menuText());
    const auto english = tf::app::parseMenu(LanguageResources(resourceFile("en")).menuText());
    // Compares lists, not sets: the commands must also stand in the same order and occur equally
    // often in both languages.
    EXPECT_EQ(commandIds(german), commandIds(english));
    const QSet<int> ids = idsOf(commandIds(german));
    for (int id : {110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 162,
                   163, 164, 165, 171, 172, 173, 174, 175, 180, 182, 184, 186, 188, 190, 192, 194})
        EXPECT_TRUE(ids.contains(id)) << id;
}

TEST(LanguageResourcesTest, StringTableAndMenuReaders)
{
    // Six cases in one text: a comment, an escaped line break in a line ending with CR LF, a key
    // that is no number, escaped tab and backslash next to an umlaut, an empty line, and an id
    // without a tab. Just 7 and 8 survive, and the value of 7 must not keep the CR.
    const auto table = tf::app::parseStringTable(QStringLiteral(
        "# comment\n7\tzwei\\nZeilen\r\nx\tnot an id\n8\tTab\\there \\\\ und Ö\n\n9\n"));
    EXPECT_EQ(table.size(), 2);
    EXPECT_EQ(table.value(7), QStringLiteral("zwei\nZeilen"));
    EXPECT_EQ(table.value(8), QStringLiteral("Tab\there \\ und Ö"));

    // Two spaces of indentation make an entry a child of the submenu above it. The accel line
    // stands at the left edge and so becomes the third entry at the top level, after the two
    // submenus.
    const auto menu =
        tf::app::parseMenu(QStringLiteral("submenu \"&Datei\"\n  item 111 \"&Neu \\\"x\\\"\" "
                                          "Ctrl+N\n  separator\n  submenu 110 \"Zu&letzt\"\n"
                                          "submenu \"&Hilfe\"\naccel 113 Ctrl+F12\n"));
    ASSERT_EQ(menu.size(), 3);
    ASSERT_EQ(menu[0].children.size(), 3);
    EXPECT_EQ(menu[0].children[0].text, QStringLiteral("&Neu \"x\""));
    EXPECT_EQ(menu[0].children[0].shortcut, QStringLiteral("Ctrl+N"));
    EXPECT_EQ(menu[0].children[2].id, 110);
    EXPECT_EQ(menu[2].kind, tf::app::MenuEntry::Kind::accelerator);
    // In order: an id that is no number, an indentation of one space, an indented item with no
    // submenu above it, an unclosed quote, an unknown keyword, and an accelerator without its key.
    for (const char* broken : {"item x \"a\"", " item 1 \"a\"", "  item 1 \"a\"", "item 1 \"open",
                               "menu \"a\"", "accel 1"})
        EXPECT_THROW(tf::app::parseMenu(QString::fromLatin1(broken)), std::invalid_argument)
            << broken;
}

// Every text the window asks for while every command runs exists.
TEST_F(WindowTest, EveryTextTheWindowShowsExistsInBothLanguages)
{
    for (const char* language : {"de", "en"}) {
        SCOPED_TRACE(language);
        auto& w = open(std::nullopt, false, language);
        // Command 163 runs twice in a row, so its texts are also asked for from the state its
        // first run left behind.
        for (int id : {194, 190, 188, 186, 184, 192, 197, 121, 122, 171, 172, 173,
                       174, 175, 163, 163, 164, 165, 111, 125, 115, 114, 1050})
            w.command(id);
        settle();
        // The list of missing ids fills as the window asks for texts, so it is read after the
        // commands have run and while this language's resources are still open.
        EXPECT_TRUE(resources->missingIds().isEmpty()) << resources->missingIds().size();
        window.reset();
    }
}

} // namespace
} // namespace tonseq_test
