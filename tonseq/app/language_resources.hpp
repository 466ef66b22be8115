#pragma once

#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

// The texts, menu, bitmaps and help of one language, read from a binary Qt
// resource file ("tfsresde" → tfsresde.rcc). The file holds data only:
//   strings.txt            the string table, "<id><TAB><text>" per line
//   menu.txt               the menu bar (menu resource 100)
//   bitmaps/<id>-<n>.png   picture n (from 1) of bitmap <id>
//   <help library>/        the help pages; the library's name is string 2,
//                          panels.txt maps panel numbers to pages (help table 3)
class LanguageResources {
public:
    // Where a resource file is looked for, in order: the current directory,
    // then the program's data directory (../share/tonfolio beside the program,
    // which is also where the build tree puts them).
    static QStringList searchDirectories();
    // The file a library name refers to, or an empty string. A name holding a
    // '/' is taken as a path; ".rcc" is added when the name has no suffix.
    static QString findFile(const QString& name,
                            const QStringList& directories = searchDirectories());

    // Loads the library; throws tf::ui::UiException with a text for the user
    // when no file of that name exists or it is not a language resource file.
    explicit LanguageResources(const QString& name);
    // No library: every string shows as "[id]", no menu, no help. What the
    // program runs with when the person chose to go on without one.
    LanguageResources() = default;
    ~LanguageResources();
    LanguageResources(const LanguageResources&) = delete;
    LanguageResources& operator=(const LanguageResources&) = delete;

    const QString& name() const noexcept { return m_name; }
    const QString& fileName() const noexcept { return m_fileName; }

    bool contains(int id) const { return m_strings.contains(id); }
    // The text of string `id`; "[id]" when the table lacks it, so that a
    // missing text is visible instead of an empty control.
    QString string(int id) const;
    QList<int> stringIds() const { return m_strings.keys(); }
    // The ids asked for that the table lacks, so that a test can tell.
    QList<int> missingIds() const { return m_missing.values(); }
    // The menu resource's text.
    QString menuText() const;
    // Picture `picture` (from 1) of bitmap `id`; a null pixmap when absent.
    QPixmap bitmap(int id, int picture) const;

    // Help pages: of a panel, and of the two standard requests (0 contents,
    // 4 index). An empty URL when the help table does not list it.
    QUrl helpPanel(int panel) const;
    QUrl helpContents() const;
    QUrl helpIndex() const;
    // The folder of the help library inside the resource, for a browser's
    // search path.
    QString helpRoot() const;

private:
    QString resourcePath(const QString& relative) const;
    QUrl helpEntry(const QString& key) const;

    QString m_name;
    QString m_fileName;
    QString m_root; // ":/tfsres/<n>"
    QString m_mapRoot;
    QHash<int, QString> m_strings;
    mutable QSet<int> m_missing;
    QHash<QString, QString> m_helpTable;
};

namespace tf::app {

// Reads a strings table: "<id><TAB><text>" per line, '#' comments and blank
// lines skipped, "\n", "\t" and "\\" unescaped in the text. Lines that are
// not of this form are skipped.
QHash<int, QString> parseStringTable(const QString& text);

} // namespace tf::app
