#include "feedsettings/newfeed/NVLChooseNewFeedKindViewController.h"

#include "appcore/AppResources.h"
#include "feedsettingscore/NewFeedKinds.h"
#include "widgets/NVLCollectionView.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NVLChooseNewFeedKindViewController::NVLChooseNewFeedKindViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chooseNewFeedKindView"));
    const int em = fontMetrics().height();
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(em * 3 / 2, em, em * 3 / 2, em);
    m_layout->setSpacing(em);
    m_heading = new QLabel(tr("Choose the kind of feed to make:"), this);
    m_heading->setObjectName(QStringLiteral("chooserHeading"));
    m_heading->setWordWrap(true);
    m_layout->addWidget(m_heading);

    AppResources::ensureLoaded();
    m_model = new FeedKindListModel(this);
    m_collectionView = new NVLCollectionView(this);
    m_collectionView->setObjectName(QStringLiteral("feedKindCollectionView"));
    m_collectionView->setAccessibleName(tr("Kinds of feed"));
    m_collectionView->setModel(m_model);
    m_collectionView->setViewMode(QListView::IconMode);
    m_collectionView->setFlow(QListView::LeftToRight);
    m_collectionView->setWrapping(false);
    m_collectionView->setMovement(QListView::Static);
    m_collectionView->setResizeMode(QListView::Adjust);
    m_collectionView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_collectionView->setDragEnabled(false);
    m_collectionView->setUniformItemSizes(true);
    m_collectionView->setWordWrap(true);
    const int image = em * 5;
    m_collectionView->setIconSize(QSize(image, image));
    const QSize tile(image + em * 3, image + em * 3);
    m_collectionView->setGridSize(tile);
    m_collectionView->setSpacing(em / 2);
    m_collectionView->setFrameShape(QFrame::StyledPanel);
    const int tiles = m_model->rowCount();
    m_collectionView->setFixedHeight(tile.height() + em * 2);
    m_collectionView->setMinimumWidth(tile.width() * tiles + em * 3);
    m_collectionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_collectionView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_layout->addWidget(m_collectionView);

    m_buttons = new QDialogButtonBox(this);
    m_buttons->setObjectName(QStringLiteral("chooserButtons"));
    m_choose = m_buttons->addButton(tr("Choose"), QDialogButtonBox::AcceptRole);
    m_choose->setObjectName(QStringLiteral("chooseButton"));
    m_choose->setDefault(true);
    m_choose->setEnabled(false);
    m_cancel = m_buttons->addButton(QDialogButtonBox::Cancel);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(m_choose, &QPushButton::clicked, this, &NVLChooseNewFeedKindViewController::chooseKind);
    connect(m_cancel, &QPushButton::clicked, this, &NVLChooseNewFeedKindViewController::cancelOperation);
    m_layout->addWidget(m_buttons);

    connect(m_collectionView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &NVLChooseNewFeedKindViewController::selectionDidChange);
    // Return chooses the selected tile; without one the view handles the key as usual.
    m_collectionView->setShouldHandleKeyEvent([this](NVLCollectionView*, QKeyEvent* event) {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !m_selectedKind.isEmpty()) {
            chooseKind();
            return false;
        }
        return true;
    });
    m_collectionView->setDoubleClickHandler([this](NVLCollectionView*, QMouseEvent*) {
        if (!m_selectedKind.isEmpty()) {
            chooseKind();
        }
    });
}

QWidget* NVLChooseNewFeedKindViewController::initialFirstResponder() const
{
    return m_collectionView;
}

int NVLChooseNewFeedKindViewController::extrasIndex() const
{
    return m_layout->indexOf(m_buttons);
}

void NVLChooseNewFeedKindViewController::selectKind(const QString& kind)
{
    const QModelIndex index = m_model->indexOfKind(kind);
    if (index.isValid() && (m_model->flags(index) & Qt::ItemIsSelectable)) {
        m_collectionView->setCurrentIndex(index);
        m_collectionView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    } else {
        m_collectionView->clearSelection();
    }
}

void NVLChooseNewFeedKindViewController::selectionDidChange()
{
    const QModelIndexList selected = m_collectionView->selectionModel()->selectedIndexes();
    m_selectedKind =
        selected.isEmpty() ? QString() : selected.constFirst().data(FeedKindListModel::KindRole).toString();
    m_choose->setEnabled(NewFeedKinds::canChoose(m_selectedKind));
}

void NVLChooseNewFeedKindViewController::chooseKind()
{
    // A bare feed with no editor would be made for no kind: nothing happens without a tile.
    if (!NewFeedKinds::canChoose(m_selectedKind) || !createFeedForKind) {
        return;
    }
    createFeedForKind(m_selectedKind);
}

void NVLChooseNewFeedKindViewController::cancelOperation()
{
    Q_EMIT endSheet(0);
}
