#include "ApplicationLauncher.h"

#include "app/NVLItemsController.h"
#include "appcore/ItemsListModel.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "preview/podcast/NVLPodcastPreviewFooterViewController.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QTest>
#include <QTimeZone>

// Dates and texts under a desktop's mixed settings, in the running application: an English language
// with German formats (LANG=en_US.UTF-8, LC_TIME=de_DE.UTF-8 in the test's environment, as the
// desktop session sets them), and an English row under a right-to-left language.
class TestMixedLocale final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_delegate = m_launcher.launch();
        QVERIFY(m_delegate);
        m_window = m_delegate->libraryController();
        m_window->importFeedFiles(
            {QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/episodic-podcast.xml"))});
        QVERIFY(m_window->selectedFeed());
        // The sheet deletes itself once closed.
        if (QPointer<QDialog> sheet = m_window->findChild<QDialog*>(QStringLiteral("newFeedSheet"));
            sheet && sheet->isVisible()) {
            QTest::keyClick(sheet, Qt::Key_Escape);
            QTRY_VERIFY(!sheet || !sheet->isVisible());
        }
    }

    void cleanup()
    {
        if (m_delegate) {
            QVERIFY(m_launcher.quit(*m_delegate));
        }
        m_delegate.reset();
    }

    // The items list, the episode's header and its facts grid write the month as LC_TIME says,
    // although the language (Qt's locale name) is English.
    void datesFollowTheTimeSetting()
    {
        QCOMPARE(QLocale::system().name(), QStringLiteral("en_US"));
        // In this year (the list then names the month in full), and months away from today.
        const QDate today = QDate::currentDate();
        const QDate day(today.year(), today.month() <= 6 ? 10 : 3, 15);
        const QString month = QLocale::system().monthName(day.month(), QLocale::LongFormat);
        QCOMPARE(month, day.month() == 3 ? QStringLiteral("März") : QStringLiteral("Oktober"));
        NVLFeedItem* item = m_window->selectedFeed()->items().first();
        item->setPubDate(QDateTime(day, QTime(12, 0), QTimeZone::utc()));
        QListView* list = m_window->itemsController()->listView();
        const auto* model = qobject_cast<const ItemsListModel*>(list->model());
        QVERIFY(model);
        const int row = model->rowForItem(item);
        QTRY_VERIFY(list->model()->index(row, 0).data(ItemsListModel::DateLabelRole).toString().contains(month));
        // Chosen as a person chooses it: the episode's page shows it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
        NVLPodcastPreviewFooterViewController* facts = nullptr;
        QTRY_VERIFY((facts = m_window->findChild<NVLPodcastPreviewFooterViewController*>()) && facts->isVisible());
        QTRY_VERIFY2(facts->valueForIdentifier(QStringLiteral("Published")).contains(month),
                     qPrintable(facts->valueForIdentifier(QStringLiteral("Published"))));
        auto* header = m_window->findChild<QLabel*>(QStringLiteral("podcastDateAndDuration"));
        QVERIFY(header);
        QVERIFY2(header->text().contains(month.toUpper()) || header->text().contains(month),
                 qPrintable(header->text()));
    }

    // An English row reads the same under a right-to-left language: its full stop ends it on the
    // right, where it does under English.
    void rowTextsRunInTheirOwnDirection()
    {
        NVLFeedItem* item = m_window->selectedFeed()->items().first();
        const QString title = QStringLiteral("Hello harbour, 1234.5 m.");
        item->setTitle(title);
        if (item->podcastAttributes()) {
            item->podcastAttributes()->setTitle(title);
        }
        QListView* list = m_window->itemsController()->listView();
        const auto* model = qobject_cast<const ItemsListModel*>(list->model());
        const QModelIndex index = list->model()->index(model->rowForItem(item), 0);
        // Chosen, as the window keeps it chosen across the change of direction.
        list->setCurrentIndex(index);
        const auto rowPicture = [&] {
            QCoreApplication::processEvents();
            (void)QTest::qWaitFor([&] { return list->selectionModel()->isSelected(index); });
            const QRect rect = list->visualRect(index);
            return list->viewport()->grab(rect).toImage();
        };
        QTRY_COMPARE(list->model()->data(index).toString(), title);
        const QImage leftToRight = rowPicture();
        QApplication::setLayoutDirection(Qt::RightToLeft);
        const QImage rightToLeft = rowPicture();
        QApplication::setLayoutDirection(Qt::LeftToRight);
        QVERIFY(!leftToRight.isNull());
        QCOMPARE(rightToLeft.size(), leftToRight.size());
        QVERIFY(rightToLeft == leftToRight);
    }

private:
    ApplicationLauncher m_launcher;
    std::unique_ptr<NVLAppDelegate> m_delegate;
    NVLLibraryController* m_window = nullptr;
};

int main(int argc, char* argv[])
{
    return runInPrivateFolders<TestMixedLocale>(argc, argv);
}

#include "tst_mixedlocale.moc"
