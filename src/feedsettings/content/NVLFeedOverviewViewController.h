#pragma once

#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"

#include <QVariantMap>

class NVLCustomFeedLanguageWindowController;
class NVLResizingTextField;
class QComboBox;
class QLineEdit;

// The channel's title, link, description and language. The language pop-up lists the known
// languages by name in the user's language, rebuilt whenever the pane appears, and offers a sheet
// for a code the list does not hold; a stored code the list does not hold is shown as it is.
class NVLFeedOverviewViewController final : public NVLFeedViewSectionDetailViewController {
    Q_OBJECT

public:
    explicit NVLFeedOverviewViewController(QWidget* parent = nullptr);

    QLineEdit* titleField() const { return m_title; }
    QLineEdit* linkField() const { return m_link; }
    NVLResizingTextField* descriptionField() const { return m_description; }
    QComboBox* languagePopUp() const { return m_languagePopUp; }
    const QList<QVariantMap>& languages() const { return m_languages; }
    NVLCustomFeedLanguageWindowController* customLanguageWindow() const { return m_customLanguageWindow; }

    // Rebuilds the language list (done whenever the pane appears).
    void reloadLanguages();
    // The pop-up's item for another language: the sheet, with the channel's code in it.
    void enterOtherLanguage();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void feedDidChange() override;

private:
    void showLanguage(const QString& code);
    void languageChosen(int index);
    void showDescription(const QString& text);
    // Writes the description typed for that feed, as one undo step, when it differs.
    void commitDescription();

    QLineEdit* m_title;
    QLineEdit* m_link;
    NVLResizingTextField* m_description;
    QComboBox* m_languagePopUp;
    QList<QVariantMap> m_languages;
    QString m_shownLanguage;
    NVLCustomFeedLanguageWindowController* m_customLanguageWindow = nullptr;
    // The feed the description text was typed for.
    NVLFeed* m_descriptionFeed = nullptr;
    bool m_showing = false;
};
