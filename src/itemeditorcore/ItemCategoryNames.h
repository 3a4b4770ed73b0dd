#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class NVLCategory;
class NVLFeed;

// What the item's categories row and the category list sheet decide, without a widget.
namespace ItemCategoryNames {

// Whether left sorts before right: as a file manager orders names (case-insensitively, runs of
// digits by their value, also under the C locale), in the locale's collation.
bool sortsBefore(const QString& left, const QString& right, const QLocale& locale);
QStringList sorted(QStringList names, const QLocale& locale);
// The item's line of names: sorted, joined by the locale's grouping separator and a space
// ("Alpha, Beta" in English); empty without categories.
QString joined(const QStringList& names, const QLocale& locale);

// What ending the edit of the sheet's selected row does.
enum class RowCommit {
    Keep,         // a named category
    RemoveBlank,  // neither name nor domain: the row goes without a message
    NameRequired, // a domain without a name: the error, the row stays
};
RowCommit rowCommit(const QString& name, const QString& domain);

// The sheet's edits of the feed's categories, in the feed's context (the sheet's own, saved when the
// sheet is, with ValueOperations::keepEdits): no undo steps of their own.
// A new category without a name, in the feed's list.
NVLCategory* addCategory(NVLFeed* feed);
// A name or a domain typed into the sheet's table; an empty domain is stored as none.
void setName(NVLCategory* category, const QString& name);
void setDomain(NVLCategory* category, const QString& domain);
// Takes the category out of the feed's list and deletes it.
void deleteCategory(NVLFeed* feed, NVLCategory* category);

} // namespace ItemCategoryNames
