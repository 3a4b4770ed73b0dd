#pragma once

#include <QDialog>
#include <QMediaPlayer>
#include <QPointer>

class QVideoWidget;

// The sheet that plays a video episode: the player's picture and a Done button. Each time it
// is shown the video starts from the beginning, once the player has its media ready.
class NVLVideoPodcastPreviewController final : public QDialog {
    Q_OBJECT

public:
    explicit NVLVideoPodcastPreviewController(QWidget* parent = nullptr);

    QVideoWidget* playerView() const { return m_playerView; }
    QMediaPlayer* player() const { return m_player; }
    // Keeps the player, shows its picture and opens the sheet over the window.
    void showPreviewAsSheetOnWindow(QWidget* window, QMediaPlayer* player);
    // The Done button: pauses and closes the sheet (result 1).
    void finish();
    // Escape and the window's close button end the sheet the same way.
    void reject() override { finish(); }

private:
    void playFromStartWhenReady();

    QVideoWidget* m_playerView;
    QPointer<QMediaPlayer> m_player;
    bool m_startPending = false;
};
