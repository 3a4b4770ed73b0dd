#pragma once

#include "widgets/FieldBinding.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class NVLFeed;
class NVLFeedSectionErrorViewController;
class QGridLayout;
class QLabel;

// The base of every feed pane: it edits part of one feed, given by its section (never set by the
// pane itself), and follows a new feed through its bindings without rebuilding anything. Its
// error rows (one per validated field, in the order added) and information rows stand under it in
// the section.
class NVLFeedViewSectionDetailViewController : public QWidget {
    Q_OBJECT

public:
    explicit NVLFeedViewSectionDetailViewController(QWidget* parent = nullptr);
    ~NVLFeedViewSectionDetailViewController() override;

    NVLFeed* feed() const { return m_feed; }
    // Commits the fields' pending text to the feed they were typed for, then binds every field,
    // state and error row to the new feed (none shows the empty state).
    void setFeed(NVLFeed* feed);

    // The field that takes the keyboard focus when a host reveals the pane.
    virtual QWidget* initialFirstResponder() const { return m_initialFirstResponder; }
    void setInitialFirstResponder(QWidget* widget) { m_initialFirstResponder = widget; }
    // The pane's label column; hosts make these equally wide so that the columns line up.
    QWidget* leadingAlignmentView() const { return m_leadingAlignmentView; }
    void setLeadingAlignmentView(QWidget* widget) { m_leadingAlignmentView = widget; }

    // The label column: the natural width of its widest label (hidden ones too), and the width the
    // host gives every aligned pane. Panes that embed other forms pass the width on.
    virtual int naturalLabelColumnWidth() const;
    virtual void setLabelColumnWidth(int width);
    QGridLayout* labelColumnLayout() const { return m_labelColumn; }

    // Appends an error row; it follows this pane's feed.
    void addErrorViewController(NVLFeedSectionErrorViewController* row);
    const QList<NVLFeedSectionErrorViewController*>& errorControllers() const { return m_errorControllers; }
    QList<QWidget*> errorViews() const;
    // The information rows' views; none here.
    virtual QList<QWidget*> infoViews() const { return {}; }

    // Writes every field's pending text; false when a field's validation refused its text.
    bool commitEditing();

    // The fields this pane binds, all of them to a key path from the feed.
    const QList<QPointer<FieldBinding>>& fieldBindings() const { return m_fields; }

Q_SIGNALS:
    void feedChanged(NVLFeed* feed);

protected:
    // Bindings from the feed, kept following it.
    FieldBinding* bind(QWidget* widget, const QString& keyPath, const FieldBinding::Options& options = {});
    FieldStateBinding* bindVisible(QWidget* widget, const QString& keyPath, FieldBinding::Condition condition);
    FieldStateBinding* bindEnabled(QWidget* widget, const QString& keyPath, FieldBinding::Condition condition);
    FieldStateBinding* bindState(QWidget* widget, const QString& keyPath, FieldStateBinding::Apply apply);
    // The grid whose first column holds the pane's labels (right-aligned, the desktop's form look).
    void setLabelColumnLayout(QGridLayout* grid) { m_labelColumn = grid; }
    // A row of a form grid: a right-aligned label (the field's buddy, its text the field's
    // accessible name) in the first column and the field beside it; the label.
    static QLabel* addFormRow(QGridLayout* grid, const QString& label, QWidget* field, int columnSpan = 1);
    // Writes a value at a key path from the feed as one undo step, into the object that holds the
    // last key (for values chosen in a panel rather than typed in a bound field).
    void setValueAtKeyPath(const QString& keyPath, const QVariant& value, const QString& actionName);
    // Runs after the bindings follow a new feed; panes that observe more do it here.
    virtual void feedDidChange() {}

private:
    NVLFeed* m_feed = nullptr;
    QPointer<QWidget> m_initialFirstResponder;
    QPointer<QWidget> m_leadingAlignmentView;
    QList<NVLFeedSectionErrorViewController*> m_errorControllers;
    QList<QPointer<FieldBinding>> m_fields;
    QList<QPointer<FieldStateBinding>> m_states;
    QGridLayout* m_labelColumn = nullptr;
};
