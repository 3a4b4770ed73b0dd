#pragma once

#include "useroperations/EditorServices.h"

#include <QDialog>

#include <functional>

class NVLFeed;
class QCheckBox;
class QPlainTextEdit;

// The sheet with the two HTML snippets for the feed's web page: the autodiscovery link and a
// subscribe link, each with a button that copies it.
class NVLWebPageLinksController final : public QDialog {
    Q_OBJECT

public:
    // editors: what the two code views are handed.
    explicit NVLWebPageLinksController(const EditorServices& editors, QWidget* parent = nullptr);

    void showSheetOnWindow(NVLFeed* feed, std::function<void(int)> completionHandler);
    QString autoDetectCode() const { return m_autoDetectCode; }
    QString linkCode() const { return m_linkCode; }
    void setSubscribeAsPodcast(bool subscribeAsPodcast);

private:
    void updateWebPageCode();

    NVLFeed* m_feed = nullptr;
    std::function<void(int)> m_completionHandler;
    QString m_autoDetectCode;
    QString m_linkCode;
    QCheckBox* m_subscribeAsPodcast;
    QPlainTextEdit* m_detectTextView;
    QPlainTextEdit* m_linkTextView;
};
