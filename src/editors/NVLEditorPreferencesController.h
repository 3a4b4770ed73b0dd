#pragma once

#include "platform/foundation/ObserverToken.h"
#include "text/NVLEditorTheme.h"
#include "useroperations/EditorServices.h"
#include "widgets/NVLIcons.h"
#include "widgets/NVLPreferencesViewController.h"

#include <QColorDialog>
#include <QPointer>

#include <vector>

class NVLFontPreviewView;
class QCheckBox;
class QComboBox;
class QVBoxLayout;
class QLabel;

class QPushButton;

// The Editor pane of the preferences: the source and rich-text editors' fonts, the four colours of
// the source editor's theme for the editors' current appearance, "always use light colours", and
// the other editor settings, each bound to its user default. The source editors follow the theme's
// change notification and the font keys; the rich editors rebuild their tag styles when the
// rich-text font keys change.
class NVLEditorPreferencesController final : public NVLPreferencesViewController {
    Q_OBJECT

public:
    static inline const QString AlwaysUseLightColorsKey = QStringLiteral("NVLEditorAlwaysUseLightColors");
    // Removed by the reset, in this order, around the theme's reset.
    static const QStringList& resetKeysBeforeTheme();
    static const QStringList& resetKeysAfterTheme();

    enum class ThemeColor { Text, Tags, Attributes, Values };

    // services: the defaults the pane shows and writes, and where a theme reset is told.
    explicit NVLEditorPreferencesController(const EditorServices& services, QWidget* parent = nullptr);
    ~NVLEditorPreferencesController() override;

    QString toolbarIdentifier() const override { return QStringLiteral("NVLEditorPreferences"); }
    QString helpAnchor() const override { return QStringLiteral("editorprefs"); }
    QString title() const override { return tr("Editor"); }
    QIcon icon() const override { return NVLIcons::icon(QStringLiteral("accessories-text-editor")); }
    void resetToDefaultValues() override;

    // The appearance the editors use: light with "always use light colours", else the desktop's.
    NVLEditorTheme::Appearance editorAppearance() const { return m_appearance; }
    const NVLEditorTheme& theme() const { return m_theme; }
    void updateEditorAppearance();

    NVLFontPreviewView* richTextFontPreview() const { return m_richTextFontPreview; }
    NVLFontPreviewView* plainTextFontPreview() const { return m_plainTextFontPreview; }
    QPushButton* colorWell(ThemeColor which) const;
    // Opens the colour dialog of a well (window-modal); the dialog is made once and reused.
    void showColorDialog(ThemeColor which);
    QColorDialog* colorDialog() const { return m_colorDialog; }
    // Sets a colour of the theme: the theme stores itself and announces the change.
    void setThemeColor(ThemeColor which, const QColor& color);

protected:
    void changeEvent(QEvent* event) override;

private:
    EditorServices m_services;
    void buildView();
    void buildSettings(QVBoxLayout* column);
    // A pop-up bound to its user default both ways, editable for free text.
    QComboBox* makeChoice(const QString& key, const QList<std::pair<QString, QVariant>>& choices, bool editable);
    void fontDidChange(NVLFontPreviewView* preview, const QFont& font);
    void updateFontPreviews();
    void updateWells();

    NVLEditorTheme::Appearance m_appearance = NVLEditorTheme::Appearance::Light;
    NVLEditorTheme m_theme;
    NVLFontPreviewView* m_richTextFontPreview = nullptr;
    NVLFontPreviewView* m_plainTextFontPreview = nullptr;
    QList<QPushButton*> m_wells;
    QPointer<QColorDialog> m_colorDialog;
    ThemeColor m_editedColor = ThemeColor::Text;
    QLabel* m_themeLabel = nullptr;
    std::vector<nvl::ObserverToken> m_observations;
};
