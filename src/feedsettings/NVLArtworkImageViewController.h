#pragma once

#include "feedsettingscore/ArtworkWellRules.h"
#include "platform/foundation/Error.h"

#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <optional>

class NVLArtworkImageViewController;
class NVLItemEditorErrorPopoverController;
class QGraphicsOpacityEffect;
class QProgressBar;
class QPropertyAnimation;
class QLabel;
class QPushButton;
class QToolButton;

// The pane or editor that uses a well: it decides which dropped file it takes and what retrying a
// failed load means.
class NVLArtworkImageViewControllerDelegate {
public:
    virtual ~NVLArtworkImageViewControllerDelegate() = default;
    // Asked while exactly one file is dragged over the well; yes lights the highlight and allows
    // the drop. Answered from the file's content type.
    virtual bool artworkImageViewControllerCanAcceptFileURL(NVLArtworkImageViewController* controller,
                                                            const QString& filePath) = 0;
    // The drop itself; the answer is the drop's success. The delegate reports its own errors.
    virtual bool artworkImageViewControllerDidAcceptFileURL(NVLArtworkImageViewController* controller,
                                                            const QString& filePath) = 0;
    // The user asks to retry after a loading error; yes (started again) clears the error.
    virtual bool artworkImageViewControllerRetryImageLoad(NVLArtworkImageViewController* controller) = 0;
};

// An image well for feed images and artwork: the image on a rounded background (a checkerboard
// that shows transparency, or white), a placeholder that works as a button when there is no image,
// an options menu opened by a click or by an options button that fades in while the pointer is
// over the well, the progress of a load and the error of a failed one with Retry. One file can be
// dropped on it; the delegate decides whether it is taken. The well checks no size or format.
class NVLArtworkImageViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLArtworkImageViewController(QWidget* parent = nullptr);
    ~NVLArtworkImageViewController() override;

    void setDelegate(NVLArtworkImageViewControllerDelegate* delegate) { m_delegate = delegate; }
    NVLArtworkImageViewControllerDelegate* delegate() const { return m_delegate; }

    QImage image() const { return m_image; }
    void setImage(const QImage& image);

    // The load error's description while an error is set, else the stored text.
    QString placeholderText() const;
    void setPlaceholderText(const QString& text);

    QMenu* optionsMenu() const { return m_optionsMenu; }
    void setOptionsMenu(QMenu* menu);

    bool showTransparencyPattern() const { return m_showTransparencyPattern; }
    void setShowTransparencyPattern(bool show);

    // The fraction done (0 to 1) of a load in flight, a negative value while the amount is
    // unknown, nothing when no load runs.
    std::optional<double> loadingProgress() const { return m_loadingProgress; }
    void setLoadingProgress(std::optional<double> fraction);

    const std::optional<nvl::Error>& loadingError() const { return m_loadingError; }
    void setLoadingError(const std::optional<nvl::Error>& error);

    // The MIME types of the files the well takes (the delegate still decides); empty takes no drag.
    QStringList acceptableDragTypes() const { return m_acceptableDragTypes; }
    void setAcceptableDragTypes(const QStringList& types);

    QMargins edgeInsets() const { return m_edgeInsets; }
    void setEdgeInsets(const QMargins& insets);

    // The rounded box behind the image, inside the edge insets.
    QRect backgroundRect() const;
    double backgroundShadowRadius() const;
    double cornerRadius() const { return 8.0; }
    bool isDragging() const { return m_buttonState.isDragging(); }
    bool isOptionsMenuShown() const { return m_buttonState.isMenuShown(); }
    bool isOptionsButtonShown() const { return m_buttonState.isVisible(); }
    // The shown image, scaled once per image, size and device pixel ratio.
    QPixmap displayPixmap() const;
    // Where the options menu opens, in the window's coordinates.
    QPoint optionsMenuLocation() const;

    QLabel* placeholderLabel() const { return m_placeholder; }
    QToolButton* optionsButton() const { return m_optionsButton; }
    QToolButton* errorButton() const { return m_errorButton; }
    QProgressBar* progressBar() const { return m_progress; }
    NVLItemEditorErrorPopoverController* errorPopover() const { return m_errorPopover; }

public Q_SLOTS:
    void showOptionsMenu();
    void showErrorPopover();
    void retryImageLoad();

Q_SIGNALS:
    // The placeholder was clicked (clients open their file chooser).
    void placeholderClicked();
    void placeholderTextChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutChildren();
    void updateOptionsButton(bool animated);
    void updatePlaceholder();
    void setDragging(bool dragging);

    NVLArtworkImageViewControllerDelegate* m_delegate = nullptr;
    QImage m_image;
    QString m_placeholderText;
    QPointer<QMenu> m_optionsMenu;
    bool m_showTransparencyPattern = true;
    std::optional<double> m_loadingProgress;
    std::optional<nvl::Error> m_loadingError;
    QStringList m_acceptableDragTypes;
    QMargins m_edgeInsets;
    ArtworkWellRules::OptionsButtonState m_buttonState;
    double m_shadowRadius = 0.0;

    mutable QPixmap m_cachedPixmap;
    mutable QSize m_cachedForSize;
    mutable qreal m_cachedForRatio = 0.0;
    mutable qint64 m_cachedForImage = 0;

    QLabel* m_placeholder;
    QToolButton* m_optionsButton;
    QGraphicsOpacityEffect* m_optionsOpacity;
    QPropertyAnimation* m_optionsFade;
    QToolButton* m_errorButton;
    QProgressBar* m_progress;
    NVLItemEditorErrorPopoverController* m_errorPopover;
};
