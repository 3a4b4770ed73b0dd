/*
 * Builds the rows of the item template and the controls that can stand in them, and ties them to a
 * feed. A row's check box writes below the view settings, while its text field and the controls
 * write below the default values, both through ItemTemplateValues. Where a control is observed, a
 * model change runs an update that reloads it with its signals blocked, so loading is not taken
 * for an edit. Text in a row reaches the feed when editing finishes or through commitEditing,
 * which a caller must use first if it needs text still being typed. The feed is held by plain
 * pointer and must outlive the widgets.
 */
#include "itemeditor/NVLItemTemplateRows.h"

#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/NVLFieldErrorButton.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Callers pass key paths without these prefixes, and the error key paths of a row stay without
// them too.
const QString ViewPrefix = QStringLiteral("itemViewSettings.");
const QString ValuePrefix = QStringLiteral("itemDefaultValues.");
using ItemTemplateValues::observe;

// Observations that live as long as the control.
class Observations final : public QObject {
public:
    using QObject::QObject;
    std::vector<nvl::ObservationHandle> handles;
};

// The holder is a child of the control, so Qt deletes it and its handles along with the control.
// The update callbacks hold the control as a plain pointer and must not run after that.
void keep(QWidget* control, nvl::ObservationHandle handle)
{
    auto* kept = new Observations(control);
    kept->handles.push_back(std::move(handle));
}

} // namespace

NVLItemTemplateHeaderViewController::NVLItemTemplateHeaderViewController(const QString& title, QWidget* parent)
    : QWidget(parent), m_title(new QLabel(title, this))
{
    QFont bold = m_title->font();
    bold.setBold(true);
    // Scaled from the current font, so a 10 point font gives an 11.5 point title.
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    m_title->setFont(bold);
    auto* row = new QHBoxLayout(this);
    // One line height is left free above the title, which sets the section off from the rows
    // before it and grows with the font.
    row->setContentsMargins(0, fontMetrics().height(), 0, 4);
    row->addWidget(m_title);
    row->addStretch(1);
}

QString NVLItemTemplateHeaderViewController::title() const
{
    return m_title->text();
}

NVLItemEditTemplateInfoViewController::NVLItemEditTemplateInfoViewController(const QString& text, QWidget* parent)
    : QWidget(parent), m_label(new QLabel(text, this))
{
    m_label->setWordWrap(true);
    // A palette role instead of a fixed colour lets the line follow the palette in use.
    m_label->setForegroundRole(QPalette::PlaceholderText);
    QFont small = m_label->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_label->setFont(small);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_label);
}

QString NVLItemEditTemplateInfoViewController::text() const
{
    return m_label->text();
}

// An empty value key path makes a row without a text field: m_valueField stays null, which
// commitEditing and updateFromModel test for, and errors are looked up under the view key path
// instead.
NVLItemTemplateFieldViewController::NVLItemTemplateFieldViewController(NVLFeed* feed, const QString& title,
                                                                       const QString& viewKeyPath,
                                                                       const QString& valueKeyPath, ValueKind kind,
                                                                       QWidget* parent)
    : QWidget(parent), m_feed(feed), m_viewKeyPath(viewKeyPath), m_valueKeyPath(valueKeyPath), m_kind(kind),
      m_checkBox(new QCheckBox(title, this)), m_column(new QVBoxLayout),
      m_errorButton(new NVLFieldErrorButton(title, this)), m_errorKeyPaths{valueKeyPath.isEmpty() ? viewKeyPath
                                                                                                  : valueKeyPath}
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->addWidget(m_checkBox, 0, Qt::AlignTop);
    row->addLayout(m_column, 1);
    row->addWidget(m_errorButton, 0, Qt::AlignTop);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(2);
    if (!valueKeyPath.isEmpty()) {
        m_valueField = new QLineEdit(this);
        m_valueField->setAccessibleName(title);
        m_column->addWidget(m_valueField);
        connect(m_valueField, &QLineEdit::editingFinished, this, &NVLItemTemplateFieldViewController::commitEditing);
        m_observations.push_back(observe(feed, ValuePrefix + valueKeyPath, [this] { updateFromModel(); }));
    } else {
        m_column->addStretch(1);
    }
    // Connected before the first updateFromModel, which therefore has to block the box's signals,
    // or loading the stored state would write it straight back.
    connect(m_checkBox, &QCheckBox::toggled, this,
            [this](bool on) { ItemTemplateValues::setValue(m_feed, ViewPrefix + m_viewKeyPath, on); });
    m_observations.push_back(observe(feed, ViewPrefix + viewKeyPath, [this] { updateFromModel(); }));
    updateFromModel();
}

NVLItemTemplateFieldViewController::~NVLItemTemplateFieldViewController() = default;

QString NVLItemTemplateFieldViewController::title() const
{
    return m_checkBox->text();
}

// Rows given the same width start their value columns at the same place, since the check box
// stands first in the row.
void NVLItemTemplateFieldViewController::setLabelWidth(int width)
{
    m_checkBox->setMinimumWidth(width);
}

// The row becomes the control's parent and so its owner. The control goes to the top of the
// column, above info lines already added. An earlier control is not removed, so this is to be
// called once for a row.
void NVLItemTemplateFieldViewController::setCustomControl(QWidget* control)
{
    m_customControl = control;
    control->setParent(this);
    m_column->insertWidget(0, control);
}

NVLItemEditTemplateInfoViewController* NVLItemTemplateFieldViewController::addInfoLine(const QString& text)
{
    auto* info = new NVLItemEditTemplateInfoViewController(text, this);
    m_column->addWidget(info);
    return info;
}

// Runs on editingFinished and may be called directly at any time: without a text field or without
// a change by the user it does nothing, so a second call in a row writes nothing.
void NVLItemTemplateFieldViewController::commitEditing()
{
    if (!m_valueField || !m_valueField->isModified()) {
        return;
    }
    const QString text = m_valueField->text().trimmed();
    // Stays invalid for blank text, so clearing the field stores no value instead of an empty
    // string or an empty URL.
    QVariant value;
    if (!text.isEmpty()) {
        value = m_kind == ValueKind::URL ? QVariant(QUrl(text)) : QVariant(text);
    }
    ItemTemplateValues::setValue(m_feed, ValuePrefix + m_valueKeyPath, value);
    // Cleared only after the write. Until then updateFromModel keeps its hands off the typed text;
    // afterwards the field takes model changes again.
    m_valueField->setModified(false);
}

// The order of the key paths decides: the first one with a message wins, and later ones are not
// looked at. If only the second of two paths has an error, its message is shown. With no match the
// empty message replaces the one shown before.
void NVLItemTemplateFieldViewController::showErrors(const QHash<QString, QString>& errors)
{
    QString message;
    for (const QString& keyPath : std::as_const(m_errorKeyPaths)) {
        if (message = errors.value(keyPath); !message.isEmpty()) {
            break;
        }
    }
    m_errorButton->setMessage(message);
}

QString NVLItemTemplateFieldViewController::errorMessage() const
{
    return m_errorButton->message();
}

QToolButton* NVLItemTemplateFieldViewController::errorButton() const
{
    return m_errorButton;
}

NVLItemEditorErrorPopoverController* NVLItemTemplateFieldViewController::errorPopoverController() const
{
    return m_errorButton->popoverController();
}

void NVLItemTemplateFieldViewController::updateFromModel()
{
    const QSignalBlocker blocker(m_checkBox);
    m_checkBox->setChecked(ItemTemplateValues::value(m_feed, ViewPrefix + m_viewKeyPath).toBool());
    // A change to the check box's setting also lands here and must not wipe text being typed.
    // setText resets the modified flag, so loaded text is not committed as an edit.
    if (m_valueField && !m_valueField->isModified()) {
        const QVariant value = ItemTemplateValues::value(m_feed, ValuePrefix + m_valueKeyPath);
        // A string can be converted to a QUrl as well, so the type id is what tells a stored URL
        // from plain text.
        m_valueField->setText(value.canConvert<QUrl>() && value.typeId() == QMetaType::QUrl ? value.toUrl().toString()
                                                                                            : value.toString());
    }
}

namespace ItemTemplateControls {

QWidget* popUp(NVLFeed* feed, const QString& keyPath, const QList<ItemFieldChoices::Choice>& choices, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    for (const ItemFieldChoices::Choice& choice : choices) {
        box->addItem(choice.title, choice.value);
    }
    const QString path = ValuePrefix + keyPath;
    // The lambda is kept by the observation after this function has returned, so it holds copies
    // of the path and the choices, not references to the parameters.
    const auto update = [box, feed, path, choices] {
        const QSignalBlocker blocker(box);
        box->setCurrentIndex(ItemFieldChoices::indexOfStoredValue(choices, ItemTemplateValues::value(feed, path)));
    };
    update();
    // activated comes only from a choice by the user, not from setCurrentIndex, so showing a
    // fallback entry never changes the stored value.
    QObject::connect(box, &QComboBox::activated, box,
                     [box, feed, path](int index) { ItemTemplateValues::setValue(feed, path, box->itemData(index)); });
    keep(box, observe(feed, path, update));
    return box;
}

QWidget* checkBox(NVLFeed* feed, const QString& keyPath, const QString& title, QWidget* parent)
{
    auto* box = new QCheckBox(title, parent);
    const QString path = ValuePrefix + keyPath;
    const auto update = [box, feed, path] {
        // toggled also fires when code changes the box. Without the blocker, a reload caused by
        // the observation would write the value again.
        const QSignalBlocker blocker(box);
        box->setChecked(ItemTemplateValues::value(feed, path).toBool());
    };
    update();
    QObject::connect(box, &QCheckBox::toggled, box,
                     [feed, path](bool on) { ItemTemplateValues::setValue(feed, path, on); });
    keep(box, observe(feed, path, update));
    return box;
}

// The text is the time at which the control is built and does not advance. The label is tied to no
// default value.
QWidget* publicationDate(QWidget* parent)
{
    auto* label = new QLabel(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat), parent);
    label->setToolTip(QObject::tr("New items are dated when they are made."));
    return label;
}

QWidget* categories(NVLFeed* feed, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    // Nothing observes the categories here, so the caption is set once at the end and again after
    // each tick.
    const auto title = [button, feed] {
        QStringList names;
        NVLItemDefaultValues* defaults = feed ? feed->itemDefaultValues() : nullptr;
        for (const NVLCategory* category : defaults ? defaults->categories() : QList<NVLCategory*>()) {
            names.append(category->name());
        }
        QCollator collator;
        // Numeric mode compares digits as numbers, so "Part 2" comes before "Part 10". The menu
        // sorts the same way, which keeps caption and menu in one order.
        collator.setNumericMode(true);
        std::sort(names.begin(), names.end(), collator);
        button->setText(names.isEmpty() ? QObject::tr("None") : names.join(QStringLiteral(", ")));
    };
    // Rebuilt at every opening, so categories added meanwhile are there.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, feed, title] {
        // Also deletes the actions of the last opening, and their connections with them.
        menu->clear();
        NVLItemDefaultValues* defaults = feed ? feed->itemDefaultValues() : nullptr;
        // Covers a null feed as well, since defaults is null then; the feed is used without a test
        // below.
        if (!defaults) {
            return;
        }
        QList<NVLCategory*> all = feed->itemCategories();
        QCollator collator;
        collator.setNumericMode(true);
        std::sort(all.begin(), all.end(),
                  [&](const NVLCategory* a, const NVLCategory* b) { return collator(a->name(), b->name()); });
        if (all.isEmpty()) {
            // A disabled entry tells the user why there is nothing to tick.
            menu->addAction(QObject::tr("No Categories"))->setEnabled(false);
        }
        for (NVLCategory* category : all) {
            QAction* action = menu->addAction(category->name());
            action->setCheckable(true);
            // Set before toggled is connected, so showing the stored tick does not store it again.
            action->setChecked(defaults->categories().contains(category));
            QObject::connect(action, &QAction::toggled, menu, [feed, category, title](bool on) {
                ItemTemplateValues::setDefaultCategory(feed, category, on);
                title();
            });
        }
    });
    title();
    return button;
}

QWidget* explanation(const QString& text, QWidget* parent)
{
    return new NVLItemEditTemplateInfoViewController(text, parent);
}

QWidget* textFields(NVLFeed* feed, const QList<std::pair<QString, QString>>& captionsAndKeyPaths, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    for (const auto& [caption, keyPath] : captionsAndKeyPaths) {
        auto* row = new QHBoxLayout;
        auto* field = new QLineEdit(box);
        field->setAccessibleName(caption);
        row->addWidget(new QLabel(caption, box));
        row->addWidget(field, 1);
        column->addLayout(row);
        const QString path = ValuePrefix + keyPath;
        // The end of the key path, in this exact case, decides the stored type: "sourceURL" is
        // kept as a QUrl, "sourceName" as a string. A new address field must follow this naming to
        // be stored as a URL.
        const bool url = keyPath.endsWith(QLatin1String("URL"));
        field->setText(url ? ItemTemplateValues::value(feed, path).toUrl().toString()
                           : ItemTemplateValues::value(feed, path).toString());
        QObject::connect(field, &QLineEdit::editingFinished, field, [field, feed, path, url] {
            const QString text = field->text().trimmed();
            ItemTemplateValues::setValue(feed, path,
                                         text.isEmpty() ? QVariant()
                                         : url          ? QVariant(QUrl(text))
                                                        : QVariant(text));
        });
    }
    return box;
}

} // namespace ItemTemplateControls
