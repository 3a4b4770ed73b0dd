/*
 * Offers the kinds of feed as one row of tiles with Choose and Cancel below. The view's selection
 * decides everything: each change reaches selectionDidChange(), which stores the kind and updates
 * the Choose button. The button, Return and a double click all lead to chooseKind(), which passes
 * the stored kind to the createFeedForKind callback, while Cancel emits endSheet instead. A local
 * delegate draws the tiles, and its size hint has to agree with the grid set up in the
 * constructor.
 */
#include "feedsettings/newfeed/NVLChooseNewFeedKindViewController.h"

#include "appcore/AppResources.h"
#include "feedsettingscore/NewFeedKinds.h"
#include "widgets/NVLCollectionView.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// One tile: the kind's picture untinted above its name, a rounded box behind both while the tile
// is selected; a kind that cannot be chosen is drawn greyed.
class FeedKindTileDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view uses the same painter for the other tiles, so the font, pen and render hint
        // changed here must be restored at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect tile = option.rect.adjusted(2, 2, -2, -2);
        const bool selected = option.state & QStyle::State_Selected;
        const bool enabled = index.flags() & Qt::ItemIsEnabled;
        if (selected) {
            QColor box = option.palette.color(QPalette::Highlight);
            // The highlight is translucent because the name over it keeps the ordinary text
            // colour.
            box.setAlphaF(0.22F);
            QPainterPath path;
            path.addRoundedRect(QRectF(tile), 10, 10);
            painter->fillPath(path, box);
        }
        const QSize image = option.decorationSize;
        const QRect imageRect(tile.center().x() - image.width() / 2, tile.top() + 6, image.width(), image.height());
        index.data(Qt::DecorationRole)
            .value<QIcon>()
            .paint(painter, imageRect, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
        // The name gets what is left below the picture, after a gap. In an item of 160 by 150 at
        // the origin with a picture of 100, the tile spans 2 to 147 vertically and the picture 8
        // to 107, so the text starts at 111 and has a height of 36.
        const QRect textRect(tile.left(), imageRect.bottom() + 4, tile.width(), tile.bottom() - imageRect.bottom() - 4);
        QFont font = option.font;
        font.setBold(selected);
        painter->setFont(font);
        // The active colours are used for every tile that can be chosen, so names do not change
        // when the window loses activation.
        painter->setPen(option.palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter->drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, index.data().toString());
        if (option.state & QStyle::State_HasFocus && selected) {
            QColor ring = option.palette.color(QPalette::Highlight);
            painter->setPen(QPen(ring, 1.5));
            // The inset is half the pen's width of 1.5, which keeps the ring's stroke inside the
            // tile.
            painter->drawRoundedRect(QRectF(tile).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const int em = option.fontMetrics.height();
        // The same sum as the grid size in the constructor; change both together. It ignores the
        // index, as uniform item sizes require. A font height of 20 and a picture of 100 give 160
        // by 150.
        return {option.decorationSize.width() + em * 3, option.decorationSize.height() + em * 5 / 2};
    }
};

} // namespace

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
    const QSize tile(image + em * 3, image + em * 5 / 2);
    m_collectionView->setGridSize(tile);
    m_collectionView->setSpacing(em / 2);
    m_collectionView->setItemDelegate(new FeedKindTileDelegate(m_collectionView));
    m_collectionView->setFrameShape(QFrame::StyledPanel);
    const int tiles = m_model->rowCount();
    const int frame = m_collectionView->frameWidth() * 2;
    m_collectionView->setFixedHeight(tile.height() + em + frame);
    // All tiles must fit, since wrapping and both scroll bars are off. With a font height of 20,
    // three tiles and a frame of 1 on each side, the width is 160 * 3 + 40 + 2 = 522. The tile
    // count is read only once, here.
    m_collectionView->setFixedWidth(tile.width() * tiles + em * 2 + frame);
    m_collectionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_collectionView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_layout->addWidget(m_collectionView, 0, Qt::AlignHCenter);

    m_buttons = new QDialogButtonBox(this);
    m_buttons->setObjectName(QStringLiteral("chooserButtons"));
    m_choose = m_buttons->addButton(tr("Choose"), QDialogButtonBox::AcceptRole);
    m_choose->setObjectName(QStringLiteral("chooseButton"));
    m_choose->setDefault(true);
    // Nothing is selected yet; selectionDidChange() enables the button.
    m_choose->setEnabled(false);
    m_cancel = m_buttons->addButton(QDialogButtonBox::Cancel);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(m_choose, &QPushButton::clicked, this, &NVLChooseNewFeedKindViewController::chooseKind);
    connect(m_cancel, &QPushButton::clicked, this, &NVLChooseNewFeedKindViewController::cancelOperation);
    m_layout->addWidget(m_buttons);

    // Must come after setModel(), which gives the view a new selection model; a connection to the
    // earlier one would not see the changes.
    connect(m_collectionView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &NVLChooseNewFeedKindViewController::selectionDidChange);
    // Return chooses the selected tile; without one the view handles the key as usual.
    m_collectionView->setShouldHandleKeyEvent([this](NVLCollectionView*, QKeyEvent* event) {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !m_selectedKind.isEmpty()) {
            chooseKind();
            // False tells the view that the key has been dealt with here.
            return false;
        }
        // Home and End select the first and the last tile that can be chosen, also from none.
        if ((event->key() == Qt::Key_Home || event->key() == Qt::Key_End) && event->modifiers() == Qt::NoModifier) {
            const QList<NewFeedKinds::Kind>& kinds = NewFeedKinds::kinds();
            // Home searches from the front and End from the back: with three kinds, End tries 2,
            // 1, 0. Kinds that cannot be chosen are passed over. If none can be chosen, the
            // selection stays as it is and the key is still used up.
            for (qsizetype step = 0; step < kinds.size(); ++step) {
                const NewFeedKinds::Kind& kind =
                    kinds.at(event->key() == Qt::Key_Home ? step : kinds.size() - 1 - step);
                if (NewFeedKinds::canChoose(kind.kind)) {
                    selectKind(kind.kind);
                    break;
                }
            }
            return false;
        }
        return true;
    });
    m_collectionView->setDoubleClickHandler([this](NVLCollectionView*, QMouseEvent*) {
        // The stored selection is used, not the position of the click, so nothing happens while no
        // tile is selected.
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
    // Widgets inserted into the layout at this index stand between the tiles and the buttons. It
    // is looked up on each call because it moves: 2 at first, 3 after one insertion.
    return m_layout->indexOf(m_buttons);
}

void NVLChooseNewFeedKindViewController::selectKind(const QString& kind)
{
    const QModelIndex index = m_model->indexOfKind(kind);
    // An unknown kind or one that cannot be selected clears the selection instead of keeping the
    // old one.
    if (index.isValid() && (m_model->flags(index) & Qt::ItemIsSelectable)) {
        // Moving the current index as well lets the arrow keys continue from this tile.
        m_collectionView->setCurrentIndex(index);
        m_collectionView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    } else {
        m_collectionView->clearSelection();
    }
}

void NVLChooseNewFeedKindViewController::selectionDidChange()
{
    const QModelIndexList selected = m_collectionView->selectionModel()->selectedIndexes();
    // No selection is stored as an empty string, which the key and double-click handlers test for.
    m_selectedKind =
        selected.isEmpty() ? QString() : selected.constFirst().data(FeedKindListModel::KindRole).toString();
    m_choose->setEnabled(NewFeedKinds::canChoose(m_selectedKind));
}

// Checks the kind again because Return and a double click get here without passing through the
// button, and so without its disabled state.
void NVLChooseNewFeedKindViewController::chooseKind()
{
    // A bare feed with no editor would be made for no kind: nothing happens without a tile.
    if (!NewFeedKinds::canChoose(m_selectedKind) || !createFeedForKind) {
        return;
    }
    // Only the callback runs; endSheet is not emitted on this path, so closing the sheet after a
    // choice is up to the callback's owner.
    createFeedForKind(m_selectedKind);
}

void NVLChooseNewFeedKindViewController::cancelOperation()
{
    Q_EMIT endSheet(0);
}
