#pragma once

#include <QLabel>
#include <QUrl>

// A label that behaves like a web link: while the pointer is over its text the text is drawn as a
// link (the palette's link colour, underlined) under a pointing hand, and a click opens linkURL
// through the one outside-address opener (web and mail addresses at once, any other scheme after
// a question). Without a linkURL it is a plain label. The host hears when the pointer enters and
// leaves the field (an exit also on each movement over the blank part beside the text).
class NVLLinkTextField final : public QLabel {
    Q_OBJECT

public:
    explicit NVLLinkTextField(QWidget* parent = nullptr);

    QUrl linkURL() const { return m_linkURL; }
    void setLinkURL(const QUrl& url);
    // The link look is on (the pointer is over the text and there is an address).
    bool showsLinkLook() const { return m_linkLook; }
    // Where the text is drawn, in the field's coordinates: only there does the pointer count as
    // over the link.
    QRect textRect() const;

Q_SIGNALS:
    void mouseDidEnter(NVLLinkTextField* field);
    void mouseDidExit(NVLLinkTextField* field);

protected:
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setLinkLook(bool on);

    QUrl m_linkURL;
    bool m_linkLook = false;
};
