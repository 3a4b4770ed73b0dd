#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class FeedKindListModel;
class NVLCollectionView;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The new-feed sheet's first view: the kinds of feed as tiles (Return and a double click choose
// the selected one), Cancel and Choose. Choose stays disabled while no tile is selected.
class NVLChooseNewFeedKindViewController : public QWidget {
    Q_OBJECT

public:
    explicit NVLChooseNewFeedKindViewController(QWidget* parent = nullptr);

    // The sheet's answer to a chosen kind.
    std::function<void(const QString& kind)> createFeedForKind;

    QWidget* initialFirstResponder() const;
    NVLCollectionView* collectionView() const { return m_collectionView; }
    FeedKindListModel* model() const { return m_model; }
    QPushButton* chooseButton() const { return m_choose; }
    QDialogButtonBox* buttons() const { return m_buttons; }
    // The kind of the selected tile; empty when none is.
    QString selectedKind() const { return m_selectedKind; }
    void selectKind(const QString& kind);

    void chooseKind();
    void cancelOperation();

Q_SIGNALS:
    void endSheet(int code);

protected:
    QLabel* heading() const { return m_heading; }
    QVBoxLayout* contentLayout() const { return m_layout; }
    // Where first-run choices go: after the tiles, before the buttons.
    int extrasIndex() const;

private:
    void selectionDidChange();

    QVBoxLayout* m_layout = nullptr;
    QLabel* m_heading = nullptr;
    FeedKindListModel* m_model = nullptr;
    NVLCollectionView* m_collectionView = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QPushButton* m_choose = nullptr;
    QPushButton* m_cancel = nullptr;
    QString m_selectedKind;

protected:
    QPushButton* cancelButton() const { return m_cancel; }
};
