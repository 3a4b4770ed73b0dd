#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QCompleter;
class QLineEdit;
class QStringListModel;

// A field of tokens: each token is a chip with a remove button, and after the chips a line edit
// in which the person types the next one, helped by a completer. What a token stands for (its
// represented object, a text), the name it shows, the texts the completer offers and which typed
// text becomes which token are the owner's to say; by default a token is the text typed. The
// tokens are the field's user property, so a FieldBinding writes them through a transformer.
class NVLTokenField final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QStringList tokens READ tokens WRITE setTokens NOTIFY tokensChanged USER true)

public:
    // The name a chip shows for a token.
    using DisplayString = std::function<QString(const QString& token)>;
    // The token a typed text stands for; none drops the text.
    using TokenForEditingString = std::function<std::optional<QString>(const QString& text)>;
    // The texts the completer offers for what is typed, given the tokens present.
    using Completions = std::function<QStringList(const QString& substring, const QStringList& tokens)>;

    explicit NVLTokenField(QWidget* parent = nullptr);

    QStringList tokens() const { return m_tokens; }
    void setTokens(const QStringList& tokens);

    void setDisplayString(DisplayString function);
    void setTokenForEditingString(TokenForEditingString function) { m_tokenForText = std::move(function); }
    void setCompletions(Completions function) { m_completions = std::move(function); }
    void setPlaceholderText(const QString& text);

    QLineEdit* lineEdit() const { return m_lineEdit; }
    QCompleter* completer() const { return m_completer; }
    // The chips, in token order.
    QList<QWidget*> tokenViews() const { return m_chips; }
    // The name shown for a token.
    QString displayString(const QString& token) const;

    // Makes a token of the text typed so far (none when it stands for nothing, which drops it);
    // answers whether a token was added.
    bool commitText();
    void removeTokenAt(qsizetype index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    // The person added or removed a token (not when setTokens is called).
    void tokensChanged(const QStringList& tokens);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuildChips();
    void updateCompletions(const QString& text);
    // Places the chips and the line edit in rows; answers the height used.
    int layoutRows(int width, bool apply) const;
    void addToken(const QString& token);

    QStringList m_tokens;
    QList<QWidget*> m_chips;
    QLineEdit* m_lineEdit;
    QCompleter* m_completer;
    QStringListModel* m_completionModel;
    DisplayString m_displayString;
    TokenForEditingString m_tokenForText;
    Completions m_completions;
};
