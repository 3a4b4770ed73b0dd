/*
 * Turns clipboard data, menu choices and command identifiers into values for, or calls on, an
 * editor that the caller supplies. The spelling actions and the upload dialog do their work after
 * the function that built them has returned, so their handlers carry copies and ask again, when
 * triggered, whether the word may be replaced or a checker exists. createSpellingContextMenu finds
 * the word and gives addSpellingEntries the callbacks that answer those questions.
 */
#include "editors/DescriptionEditorSupport.h"

#include "editors/NVLHTMLEditing.h"
#include "editors/NVLSourceSyntaxHighlighter.h"
#include "editorscore/NVLHTMLTag.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/spelling/SpellChecker.h"
#include "widgets/CommandTarget.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Browsers write text/x-moz-url in UTF-16; accept UTF-8 from others.
QString mozURLText(const QByteArray& data)
{
    // A zero byte in data of even length is taken as the sign of UTF-16: "ab" arrives as 61 00 62
    // 00 there, but as 61 62 in UTF-8. Zero characters, such as a terminator, are removed after
    // decoding.
    if (data.size() >= 2 && data.size() % 2 == 0 && data.contains('\0')) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return QString(decoder(data)).remove(QChar(0));
    }
    return QString::fromUtf8(data);
}

// Free functions have no QObject::tr, so the context is passed by hand; translations are looked up
// under exactly this name.
QString tr(const char* text)
{
    return QCoreApplication::translate("DescriptionEditorSupport", text);
}

} // namespace

namespace DescriptionEditorSupport {

SourceEditorRules::ClipboardContents clipboardContents()
{
    SourceEditorRules::ClipboardContents contents;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // Without clipboard data the caller gets default contents, not an error.
    if (data == nullptr) {
        return contents;
    }
    contents.mozURL = mozURLText(data->data(QStringLiteral("text/x-moz-url")));
    contents.uriList = QString::fromUtf8(data->data(QStringLiteral("text/uri-list")));
    contents.plainText = data->text();
    return contents;
}

// The checker reference is used only during this call. The actions fetch theirs through
// currentChecker when triggered, as the one passed here may be gone by then.
void addSpellingEntries(QMenu* menu, QAction* before, QTextDocument* document, std::pair<int, int> word,
                        nvl::SpellChecker& checker, std::function<bool()> editable,
                        std::function<void(nvl::SpellChecker&)> rehighlight,
                        std::function<nvl::SpellChecker*()> currentChecker)
{
    // Start 10 and length 4 select positions 10 to 14. A QTextCursor follows edits made elsewhere
    // in its document, so the selection stays on the word until an action uses it.
    QTextCursor range(document);
    range.setPosition(word.first);
    range.setPosition(word.first + word.second, QTextCursor::KeepAnchor);
    const QString misspelt = range.selectedText();
    // At most eight suggestions are offered, in the checker's own order.
    const QStringList suggestions = checker.suggestions(misspelt).mid(0, 8);
    if (suggestions.isEmpty()) {
        QAction* none = new QAction(tr("No Guesses Found"), menu);
        none->setEnabled(false);
        menu->insertAction(before, none);
    }
    for (const QString& suggestion : suggestions) {
        auto* action = new QAction(suggestion, menu);
        QObject::connect(action, &QAction::triggered, menu, [range, suggestion, editable] {
            if (!editable()) {
                return;
            }
            // The captured cursor is const inside the lambda, so a copy does the editing.
            // Inserting over its selection removes the misspelt word.
            QTextCursor replace = range;
            replace.beginEditBlock();
            replace.insertText(suggestion);
            replace.endEditBlock();
        });
        menu->insertAction(before, action);
    }
    menu->insertSeparator(before);
    auto* learn = new QAction(tr("Learn Spelling"), menu);
    QObject::connect(learn, &QAction::triggered, menu, [misspelt, rehighlight, currentChecker] {
        // With no checker at this moment, nothing is learnt and nothing is recoloured.
        if (nvl::SpellChecker* current = currentChecker()) {
            current->learnWord(misspelt);
            rehighlight(*current);
        }
    });
    auto* ignore = new QAction(tr("Ignore Spelling"), menu);
    QObject::connect(ignore, &QAction::triggered, menu, [misspelt, rehighlight, currentChecker] {
        if (nvl::SpellChecker* current = currentChecker()) {
            current->ignoreWord(misspelt);
            rehighlight(*current);
        }
    });
    menu->insertAction(before, learn);
    menu->insertAction(before, ignore);
    menu->insertSeparator(before);
}

QMenu* createSpellingContextMenu(QPlainTextEdit& editor, NVLSourceSyntaxHighlighter& highlighter, int position)
{
    // The caller owns the menu on both return paths and has to delete it.
    QMenu* menu = editor.createStandardContextMenu();
    const std::optional<std::pair<int, int>> word = highlighter.misspelledWordAt(position);
    nvl::SpellChecker* checker = highlighter.spellChecker();
    if (!word || checker == nullptr) {
        return menu;
    }
    // Guarded pointers, because the callbacks live as long as the menu's actions and could outlast
    // the editor or its highlighter; each callback tests its pointer before use.
    QPointer<QPlainTextEdit> view(&editor);
    QPointer<NVLSourceSyntaxHighlighter> colouring(&highlighter);
    // Everything is inserted before the menu's present first action, which keeps the entries in
    // the order they are added. In an empty menu value(0) is null, and Qt then appends.
    addSpellingEntries(
        menu, menu->actions().value(0), editor.document(), *word, *checker,
        [view] { return view && !view->isReadOnly(); },
        [colouring](nvl::SpellChecker&) {
            if (colouring) {
                // The whole document is recoloured, since the same word may be marked in other
                // places.
                colouring->recolourDocument();
            }
        },
        [colouring] { return colouring ? colouring->spellChecker() : nullptr; });
    return menu;
}

QFileDialog* openUploadDialog(QWidget* editor, std::function<void(const QUrl& fileURL)> chosen)
{
    auto* dialog = new QFileDialog(editor->window());
    // The dialog deletes itself once closed, so a caller that keeps the returned pointer must
    // guard it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, tr("Choose"));
    // fileSelected, not urlSelected: Qt's own dialog sends only the former.
    QObject::connect(dialog, &QFileDialog::fileSelected, editor, [chosen = std::move(chosen)](const QString& path) {
        const QUrl url = QUrl::fromLocalFile(path);
        // Folders and special files are refused; Linux has no file packages to refuse besides.
        if (nvl::FileUtilities::regularFileForURL(url)) {
            chosen(url);
        }
    });
    // Returns at once; the choice arrives later through the signal, and a cancelled dialog never
    // calls chosen.
    dialog->open();
    return dialog;
}

bool performEditingCommand(NVLHTMLEditing& editor, const CommandID& command, const nvl::UserDefaults& defaults)
{
    const QString& identifier = command.identifier;
    if (identifier == QLatin1String("insertLink")) {
        editor.insertLink();
    } else if (identifier == QLatin1String("insertImage")) {
        editor.insertImage();
    } else if (identifier == QLatin1String("insertHTML")) {
        // The tag code is handed on without a range check here, unlike the indexes of the recent
        // tags below.
        editor.insertHTML(command.tag);
    } else if (identifier == QLatin1String("pasteLink")) {
        editor.pasteLink();
    } else if (identifier == QLatin1String("uploadAndInsertFile")) {
        editor.uploadAndInsertFile();
    } else if (identifier == QLatin1String("insertLinkTag")) {
        const QList<NVLHTMLTag> recents = NVLHTMLTag::recentLinkTags(defaults);
        // The list is read anew for each command, so an index taken earlier may no longer fit.
        // With three recent tags, index 3 inserts nothing, yet the result is still true because
        // the identifier was recognised.
        if (command.tag >= 0 && command.tag < recents.size()) {
            editor.insertLinkTag(recents.at(command.tag));
        }
    } else if (identifier == QLatin1String("insertImageTag")) {
        const QList<NVLHTMLTag> recents = NVLHTMLTag::recentImageTags(defaults);
        if (command.tag >= 0 && command.tag < recents.size()) {
            editor.insertImageTag(recents.at(command.tag));
        }
    } else {
        // False means only that the identifier is unknown, so the caller can try it elsewhere; the
        // editor has not been touched.
        return false;
    }
    return true;
}

} // namespace DescriptionEditorSupport
