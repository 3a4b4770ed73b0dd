/*
 * Lets the user walk the folders of a server, select an item and create folders.
 * ServerBrowserState holds the chain of folders and the history and decides which moves are
 * allowed; the widget asks the connection for listings, hands them to that state and copies the
 * result to its controls in refresh(). A browse starts with askForSecrets() and then
 * setupForServer(), and the files arrive later through the connection's delegate methods. Buttons,
 * path popup, double-click and keys all move through setCurrentFolder(). The view closes no window
 * itself: it tells its delegate of a choice, a cancel or an error.
 */
#include "feedsettings/servers/NVLServerBrowserViewController.h"

#include "feedsettings/servers/NVLServerNewFolderPanelController.h"
#include "feedsettings/servers/NVLServerPrompts.h"
#include "feedsettings/servers/ServerChooserWidgets.h"
#include "feedsettingscore/ServerFilesModel.h"
#include "feedsettingscore/TableSortDefaults.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "platform/foundation/GuiThreadQuestion.h"
#include "platform/foundation/OperationQueue.h"
#include "widgets/Alert.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString SortDefaultsKey = QStringLiteral("NVLServerBrowserTableSortDescriptors");

// Makes a button that shows an icon and no text, so the text goes into both the tooltip and the
// accessible name.
QToolButton* toolButton(const QString& objectName, const QString& text, const QIcon& icon, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(icon);
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setAutoRaise(false);
    return button;
}

} // namespace

NVLServerBrowserViewController::NVLServerBrowserViewController(QWidget* parent)
    : QWidget(parent), m_backButton(toolButton(QStringLiteral("backButton"), tr("Back"),
                                               style()->standardIcon(QStyle::SP_ArrowBack), this)),
      m_forwardButton(toolButton(QStringLiteral("forwardButton"), tr("Forward"),
                                 style()->standardIcon(QStyle::SP_ArrowForward), this)),
      m_pathPopup(new QComboBox(this)),
      m_upButton(toolButton(QStringLiteral("upButton"), tr("Enclosing Folder"),
                            style()->standardIcon(QStyle::SP_FileDialogToParent), this)),
      m_newFolderButton(toolButton(QStringLiteral("newFolderButton"), tr("New Folder"),
                                   style()->standardIcon(QStyle::SP_FileDialogNewFolder), this)),
      m_search(new QLineEdit(this)), m_table(new QTableView(this)), m_files(new ServerFilesModel(this)),
      m_proxy(new ServerFilesProxyModel(this)), m_progress(new QProgressBar(this)), m_statusLabel(new QLabel(this)),
      m_chooseButton(new QPushButton(tr("Choose"), this)), m_cancelButton(new QPushButton(tr("Cancel"), this))
{
    setObjectName(QStringLiteral("serverBrowserView"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    bar->addWidget(m_backButton);
    bar->addWidget(m_forwardButton);
    m_pathPopup->setObjectName(QStringLiteral("pathPopup"));
    m_pathPopup->setAccessibleName(tr("Folder"));
    m_pathPopup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_pathPopup->setMinimumContentsLength(16);
    bar->addWidget(m_pathPopup, 1);
    bar->addWidget(m_upButton);
    bar->addWidget(m_newFolderButton);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(tr("Search"));
    m_search->setAccessibleName(tr("Search"));
    m_search->setClearButtonEnabled(true);
    m_search->setMaximumWidth(fontMetrics().averageCharWidth() * 24);
    bar->addWidget(m_search);
    layout->addLayout(bar);

    m_files->setFallbackIcons(style()->standardIcon(QStyle::SP_DirIcon), style()->standardIcon(QStyle::SP_FileIcon),
                              style()->standardIcon(QStyle::SP_DriveNetIcon));
    // The lambda reads m_state each time the model asks, so a later change of what may be chosen
    // counts without setting the rule again.
    m_files->setSelectable([this](const NVLServerFile& file) { return m_state.isSelectable(file); });
    // With the proxy between model and table, a row number from the table is a proxy row. It has
    // to go through mapToSource() before fileAt() can use it.
    m_proxy->setSourceModel(m_files);
    m_table->setObjectName(QStringLiteral("filesTable"));
    m_table->setAccessibleName(tr("Files"));
    m_table->setModel(m_proxy);
    ServerChooserWidgets::setUpListTable(m_table, ServerFilesModel::NameColumn);
    m_table->setIconSize(QSize(16, 16));
    // The column is measured on a date with two digits in day, month, hour and minute, in the
    // user's own short format, so that it fits long dates without knowing the locale. The 24
    // pixels on top leave room around the text.
    const QString sampleDate = QLocale().toString(QDateTime(QDate(2026, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
    m_table->setColumnWidth(ServerFilesModel::DateColumn, fontMetrics().horizontalAdvance(sampleDate) + 24);
    m_table->setColumnWidth(ServerFilesModel::SizeColumn,
                            fontMetrics().horizontalAdvance(QStringLiteral("999.99 MiB")) + 24);
    // The table has the focus while the user browses, so the folder shortcuts are caught here, in
    // eventFilter(), before the table handles the keys itself.
    m_table->installEventFilter(this);
    layout->addWidget(m_table, 1);
    applySortOrder();

    layout->addLayout(ServerChooserWidgets::statusRow(m_progress, m_statusLabel, m_cancelButton, m_chooseButton));

    connect(m_backButton, &QToolButton::clicked, this, &NVLServerBrowserViewController::goBack);
    connect(m_forwardButton, &QToolButton::clicked, this, &NVLServerBrowserViewController::goForward);
    connect(m_upButton, &QToolButton::clicked, this, &NVLServerBrowserViewController::showParent);
    connect(m_newFolderButton, &QToolButton::clicked, this, &NVLServerBrowserViewController::newFolder);
    connect(m_pathPopup, &QComboBox::activated, this, &NVLServerBrowserViewController::pathPopupActivated);
    // The proxy follows the text field directly, which is why clearSearch() needs only to empty
    // the field to lift the filter.
    connect(m_search, &QLineEdit::textChanged, m_proxy, &ServerFilesProxyModel::setSearch);
    connect(m_table, &QTableView::doubleClicked, this, &NVLServerBrowserViewController::rowActivated);
    connect(m_table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            &NVLServerBrowserViewController::sortOrderChanged);
    connect(m_chooseButton, &QPushButton::clicked, this, &NVLServerBrowserViewController::choose);
    connect(m_cancelButton, &QPushButton::clicked, this, &NVLServerBrowserViewController::cancelOperation);
    // No folder is known yet, so this gives the navigation buttons and the popup their state for
    // an empty browser.
    refresh();
}

NVLServerBrowserViewController::~NVLServerBrowserViewController()
{
    closeConnection();
}

// After the reset the delegate methods no longer recognise the old connection and ignore it.
// m_state is left alone, so selectedPath() can still be worked out once the session is closed.
void NVLServerBrowserViewController::closeConnection()
{
    ServerChooserWidgets::detachConnection(m_connection.get(), m_transferInProgress);
    m_connection.reset();
}

void NVLServerBrowserViewController::applySortOrder()
{
    const TableSortDefaults::Order order =
        TableSortDefaults::read(SortDefaultsKey, {ServerFilesModel::sortKeyForColumn(ServerFilesModel::NameColumn)});
    const QSignalBlocker blocker(m_table->horizontalHeader());
    m_table->sortByColumn(ServerFilesModel::columnForSortKey(order.key),
                          order.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void NVLServerBrowserViewController::sortOrderChanged(int column, Qt::SortOrder order)
{
    // Saves the sort key and not the column number, the form in which applySortOrder() reads it
    // back.
    TableSortDefaults::write(SortDefaultsKey,
                             {ServerFilesModel::sortKeyForColumn(column), order == Qt::AscendingOrder});
}

// Asks for one secret at a time and then calls itself to see what is still missing. An SFTP server
// lacking both gets the password panel, then the passphrase panel, and then the completion with
// true. A server that lacks nothing completes at once, and so does a null one, which
// setupForServer() then turns into an error.
void NVLServerBrowserViewController::askForSecrets(NVLServer* server, std::function<void(bool)> completion)
{
    if (server && server->isPasswordRequired() && server->password().isEmpty()) {
        auto* prompt = new NVLServerPasswordPanel(server, window());
        // The panel is given the window and not this view, so its answer may come when the view is
        // gone. That counts as not answered.
        QPointer<NVLServerBrowserViewController> self(this);
        prompt->showPanel([self, server, completion = std::move(completion)](int result) mutable {
            if (!self || result == 0) {
                completion(false);
                return;
            }
            // With the password typed, the passphrase is next.
            self->askForSecrets(server, std::move(completion));
        });
        return;
    }
    // Reached only when no password had to be asked for. A branch that moves the completion into
    // its panel also returns, so the last line still holds a usable one.
    if (server && server->protocol() == NVLServer::SFTPProtocol && server->sftpSettings() &&
        server->sftpSettings()->shouldPromptForKeysPassphrase()) {
        auto* prompt = new NVLGetSSHKeyPassphraseController(server->sftpSettings(), window());
        // The passphrase is the last secret, so the answer goes straight to the completion. Only a
        // result of 1 counts as answered.
        prompt->showPanel([completion = std::move(completion)](int result) { completion(result == 1); });
        return;
    }
    completion(true);
}

// Starts a fresh browse and returns as soon as the first listing is under way. Success therefore
// means only that the request was started: the files come through connectionDidRetrieveFileList(),
// and a later failure through connectionDidEncounterError(). A failure before that is returned to
// the caller and does not go through the delegate.
nvl::Result<void> NVLServerBrowserViewController::setupForServer(NVLServer* server, const QString& initialPath)
{
    clearSearch();
    // The old connection goes before the state is reset, so that a late listing of the last server
    // cannot end up in the new browse.
    closeConnection();
    m_state.reset();
    m_server = server;
    if (!server) {
        return nvl::Unexpected(nvl::Error(NVLPublishingErrorDomain, NVLPublishingError::ConnectionFailed,
                                          tr("There is no server to browse.")));
    }
    m_state.setServer({server->protocol(), server->path(), server->rootPathDisplayName()});
    // The login folder is unknown until the connection has logged in; showListing() fills it in
    // from the first answer.
    m_state.setHomeDirectory(std::nullopt);
    m_state.hasConnection = false;
    m_newFolderButton->setVisible(m_state.canCreateFolders);
    const QString start = m_state.startPath(initialPath);
    setStatus(tr("Connecting to server..."));
    // The chain of folders is built from the path alone, so refresh() can fill the path popup
    // before the server has answered.
    m_state.rebuildParentFoldersForPath(start);
    m_files->setFiles({});
    refresh();
    setTransferInProgress(true);

    m_connection = NVLServerConnection::connectionForServer(server, nullptr);
    // No connection object means that this protocol has no way of being browsed, so the busy state
    // set above is taken back and the caller gets the reason.
    if (!m_connection) {
        setTransferInProgress(false);
        return nvl::Unexpected(nvl::Error(NVLPublishingErrorDomain, NVLPublishingError::ConnectionFailed,
                                          tr("This server’s protocol cannot be browsed.")));
    }
    // The delegate is set before the listing starts, as the answers have no other way to reach the
    // view.
    m_connection->setDelegate(this);
    m_state.hasConnection = true;
    if (m_connectionSetup) {
        m_connectionSetup(*m_connection);
    }
    const nvl::Result<bool> started = m_connection->listFilesAtPath(start);
    // There are two ways to fail: an error, which is passed on as it is, and a plain false, which
    // has no error and gets a general message. The order of the test matters, because the value
    // may be read only when there is no error.
    if (!started || !*started) {
        setTransferInProgress(false);
        const nvl::Error error = started ? nvl::Error(NVLPublishingErrorDomain, NVLPublishingError::ConnectionFailed,
                                                      tr("Couldn't connect to the server."))
                                         : started.error();
        closeConnection();
        return nvl::Unexpected(error);
    }
    return {};
}

void NVLServerBrowserViewController::setStatus(const QString& status)
{
    m_status = status;
    m_statusLabel->setText(status);
}

QString NVLServerBrowserViewController::statusMessage() const
{
    return m_status;
}

void NVLServerBrowserViewController::setTransferInProgress(bool busy)
{
    m_transferInProgress = busy;
    m_progress->setVisible(busy);
    // Creating a folder uses the same connection as listing, so the button is off while a job
    // runs, and stays off where folders may not be created.
    m_newFolderButton->setEnabled(!busy && m_state.canCreateFolders);
}

void NVLServerBrowserViewController::showItemCount()
{
    // Counts the folder's whole list, so a search that hides rows does not change the number.
    // Without a current folder it is 0.
    const qsizetype count = m_state.currentFolder() ? m_state.currentFolder()->files().size() : 0;
    setStatus(tr("%n items", nullptr, int(count)));
}

void NVLServerBrowserViewController::clearSearch()
{
    m_search->clear();
}

// Brings the controls in line with m_state and asks nothing of the server. It has to be called
// after a change of the state, since the buttons and the popup do not follow it by themselves.
void NVLServerBrowserViewController::refresh()
{
    const NVLServerFile::Pointer current = m_state.currentFolder();
    // A list that is already showing is not set a second time.
    if (!current || m_files->files() != current->files()) {
        m_files->setFiles(current ? current->files() : QList<NVLServerFile::Pointer>());
    }
    rebuildPathPopup();
    m_backButton->setEnabled(m_state.canGoBack());
    m_forwardButton->setEnabled(m_state.canGoForward());
    m_upButton->setEnabled(m_state.canShowParent());
}

void NVLServerBrowserViewController::rebuildPathPopup()
{
    const QSignalBlocker blocker(m_pathPopup);
    m_pathPopup->clear();
    // Entries are added in the order of parentFolders(), with the current folder first.
    // pathPopupActivated() depends on this, as it takes entry 2 to be chain.at(2).
    for (const NVLServerFile::Pointer& folder : m_state.parentFolders()) {
        m_pathPopup->addItem(m_files->iconFor(*folder), folder->displayName());
    }
    m_pathPopup->setCurrentIndex(m_state.parentFolders().isEmpty() ? -1 : 0);
}

void NVLServerBrowserViewController::pathPopupActivated(int index)
{
    const QList<NVLServerFile::Pointer>& chain = m_state.parentFolders();
    if (index < 0 || index >= chain.size()) {
        return;
    }
    // Copied out of the chain, because setCurrentFolder() changes the state to which the reference
    // above belongs.
    const NVLServerFile::Pointer folder = chain.at(index);
    if (const nvl::Result<void> valid = m_state.validateCurrentFolder(folder); !valid) {
        // The popup already shows the entry the user picked. As the move is refused, it is rebuilt
        // to show the current folder again.
        rebuildPathPopup();
        showAlert(QStringLiteral("aboveSiteFolderAlert"), valid.error().localizedDescription(), QString());
        return;
    }
    setCurrentFolder(folder);
}

// The common way to another folder. It stops a running job, lets the state decide what the move
// needs, and then either shows files already known or asks the server for them.
void NVLServerBrowserViewController::setCurrentFolder(const NVLServerFile::Pointer& folder)
{
    // Picking the folder already open is no move: the search, a running job and the history stay
    // as they are.
    if (folder == m_state.currentFolder()) {
        return;
    }
    // A search typed for one folder would otherwise go on hiding files in the next.
    clearSearch();
    // Only a job in progress is stopped: stopping an idle SFTP connection would close its session.
    if (m_connection && m_transferInProgress) {
        m_connection->cancel();
    }
    // Comes after the cancel above: a cancellation reported during that call clears the status and
    // the busy state, which would wipe out those of the new listing if the order were turned
    // round.
    const ServerBrowserState::Step step = m_state.setCurrentFolder(folder);
    refresh();
    // The files of this folder are known from before and refresh() has just put them up, so no
    // request is sent and only the count is left to show.
    if (step == ServerBrowserState::Step::ShowListed) {
        setTransferInProgress(false);
        showItemCount();
    } else if (step == ServerBrowserState::Step::List && m_connection) {
        setTransferInProgress(true);
        setStatus(tr("Fetching file list..."));
        // An error on starting is given to the same handler as one that arrives later, so the
        // delegate hears of both in the same way.
        if (const nvl::Result<bool> started = m_connection->listFilesAtPath(folder->path()); !started) {
            connectionDidEncounterError(m_connection.get(), started.error());
        }
    }
}

void NVLServerBrowserViewController::showParent()
{
    // A parent in the chain is not enough: the state may forbid going up to it, and the Up button
    // and the keyboard shortcut both end here.
    if (const NVLServerFile::Pointer parent = m_state.parentFolder(); parent && m_state.canShowParent()) {
        setCurrentFolder(parent);
    }
}

void NVLServerBrowserViewController::goBack()
{
    // Back is a move like others: the state names the folder and is told of the change through
    // setCurrentFolder(), so no history is kept in this class.
    if (const NVLServerFile::Pointer folder = m_state.backFolder()) {
        setCurrentFolder(folder);
    }
}

void NVLServerBrowserViewController::goForward()
{
    if (const NVLServerFile::Pointer folder = m_state.forwardFolder()) {
        setCurrentFolder(folder);
    }
}

void NVLServerBrowserViewController::rowActivated(const QModelIndex& proxyIndex)
{
    const NVLServerFile::Pointer file = m_files->fileAt(m_proxy->mapToSource(proxyIndex).row());
    // A link is opened like a folder. Double-clicking a plain file does nothing; in particular, it
    // does not choose the file.
    if (file && (file->isDirectory() || file->isLink())) {
        setCurrentFolder(file);
    }
}

// Gives null when nothing is selected. The selection is in proxy rows: when a search leaves a
// single hit, it is row 0 in the table but may be row 7 in the model, hence the mapping.
NVLServerFile::Pointer NVLServerBrowserViewController::selectedFile() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : m_files->fileAt(m_proxy->mapToSource(rows.constFirst()).row());
}

// Passes null on when nothing is selected and leaves it to the state to say which path that means.
QString NVLServerBrowserViewController::selectedPath() const
{
    return m_state.selectedPath(selectedFile());
}

void NVLServerBrowserViewController::showAlert(const QString& name, const QString& message, const QString& informative)
{
    UserInteraction::Alert alert;
    alert.name = name;
    alert.message = message;
    alert.informativeText = informative;
    Alert::show(alert, window(), [](const UserInteraction::AlertAnswer&) {});
}

void NVLServerBrowserViewController::newFolder()
{
    if (!m_state.canCreateFolders || !m_connection) {
        return;
    }
    auto* panel = new NVLServerNewFolderPanelController(window());
    // The panel is given the window, not this view, and may be answered after the view has been
    // destroyed.
    QPointer<NVLServerBrowserViewController> self(this);
    panel->showPanel([self](const QString& name) {
        if (self) {
            self->createFolderNamed(name);
        }
    });
}

void NVLServerBrowserViewController::createFolderNamed(const QString& name)
{
    // The connection may have gone while the panel showed.
    if (!m_state.canCreateFolders || !m_connection) {
        return;
    }
    // The name is checked by itself first and then against the items the state knows, so both
    // refusals are shown without a request to the server.
    if (const std::optional<QString> refusal = ServerBrowserState::refusalOfNewFolderName(name)) {
        showAlert(QStringLiteral("folderNameAlert"), *refusal,
                  tr("Enter a different name for the folder and try again."));
        return;
    }
    // A file of that name is as much in the way as a folder; only the wording of the alert
    // differs.
    if (const NVLServerFile::Pointer existing = m_state.existingFileNamed(name)) {
        showAlert(QStringLiteral("folderExistsAlert"),
                  existing->isDirectory() ? tr("A folder with that name already exists.")
                                          : tr("A file with that name already exists."),
                  tr("Enter a different name for the folder and try again."));
        return;
    }
    m_nameOfNewFolder = name;
    setTransferInProgress(true);
    setStatus(tr("Creating folder..."));
    const nvl::Result<bool> started = m_connection->createDirectoryAtPath(m_state.pathForNewFolder(name));
    if (!started || !*started) {
        // A start that returned false brings no error along, so the description stays empty and
        // the general text is used.
        const QString description = started ? QString() : started.error().localizedDescription();
        showAlert(QStringLiteral("createFolderAlert"), tr("Couldn’t Create Folder"),
                  description.isEmpty() ? tr("An error occurred when trying to connect to the server. Check your "
                                             "network connection and the server's settings.")
                                        : description);
    }
}

// Stops a running job and tells the delegate that a choice was made. The path is not handed over;
// the delegate's side reads it from selectedPath(), and closing the session is also left to the
// delegate.
void NVLServerBrowserViewController::choose()
{
    if (m_connection && m_transferInProgress) {
        m_connection->cancel();
    }
    if (m_delegate) {
        m_delegate->serverBrowserViewControllerDidChoosePath(this);
    }
}

// Serves the Cancel button and, through the dialog's reject(), Escape and the close button too.
// The delegate call is what ends the dialog, so it is made whether or not a job was running.
void NVLServerBrowserViewController::cancelOperation()
{
    if (m_connection && m_transferInProgress) {
        m_connection->cancel();
    }
    if (m_delegate) {
        m_delegate->serverBrowserViewControllerDidCancel(this);
    }
}

void NVLServerBrowserViewController::connectionDidOpen(NVLServerConnection* connection)
{
    if (connection != m_connection.get()) {
        return;
    }
    setTransferInProgress(true);
    // A connection may also open for another job, and a status such as the one for creating a
    // folder should then stay.
    if (connection->connectionMode() == NVLServerConnection::ListingFiles) {
        setStatus(tr("Fetching file list..."));
    }
}

void NVLServerBrowserViewController::connectionDidEncounterError(NVLServerConnection* connection,
                                                                 const nvl::Error& error)
{
    if (connection != m_connection.get()) {
        return;
    }
    setTransferInProgress(false);
    setStatus(QString());
    // Told last, once the view is idle again, because the delegate may answer by closing the
    // connection and the dialog.
    if (m_delegate) {
        m_delegate->serverBrowserViewControllerDidEncounterError(this, error);
    }
}

// Not passed on to the delegate. A job is also cancelled when the user moves to another folder
// during a listing, and that must not close the browser.
void NVLServerBrowserViewController::connectionDidCancel(NVLServerConnection* connection)
{
    if (connection != m_connection.get()) {
        return;
    }
    setTransferInProgress(false);
    setStatus(QString());
}

void NVLServerBrowserViewController::connectionDidRetrieveFileList(NVLServerConnection* connection,
                                                                   const QList<QVariantMap>& files, const QString& path)
{
    if (connection != m_connection.get()) {
        return;
    }
    showListing(files, path, connection->homeDirectory());
}

// Files a listing under its full path and shows it. With the home folder "/home/web" a listing for
// "site" goes to normalizedPath() as "/home/web/site", whereas "/site" is taken as it came. Amazon
// S3 paths are left as they are even without a leading slash, and so is a relative path when the
// home folder is unknown.
void NVLServerBrowserViewController::showListing(const QList<QVariantMap>& files, const QString& path,
                                                 const QString& home)
{
    setTransferInProgress(false);
    setStatus(QString());
    // An empty string from the connection means that it knows no home folder, which the state
    // keeps apart as no value.
    m_state.setHomeDirectory(home.isEmpty() ? std::nullopt : std::optional<QString>(home));
    // A transport that answers with the path as asked (WebDAV) gives a relative one for a relative
    // site folder: below the login folder.
    const QString listed = !path.startsWith(u'/') && !home.isEmpty() && !m_state.isAmazonS3()
                               ? NVLServerFile::normalizedPath(home + u'/' + path)
                               : path;
    // The state must take the files before refresh() and showItemCount() run, since both read them
    // from its current folder.
    m_state.listingArrived(files, listed);
    m_nameOfNewFolder.clear();
    refresh();
    showItemCount();
}

bool NVLServerBrowserViewController::secureFTPConnectionShouldAcceptHostKey(NVLSecureFTPConnection*,
                                                                            const QString& host, const QString& keyType,
                                                                            const QString& fingerprint)
{
    // Asked on the GUI thread, where the browser may be gone by then: nobody asked, the key refused.
    const QPointer<NVLServerBrowserViewController> browser(this);
    // The prompt is answered through a callback, while the connection needs a return value;
    // askOnGuiThread() joins the two. A question function that has been set takes the place of the
    // prompt, and a destroyed browser answers false.
    return nvl::askOnGuiThread<bool>(
        [browser, host, keyType, fingerprint](std::function<void(bool)> answer) {
            if (!browser) {
                answer(false);
            } else if (browser->m_hostKeyQuestion) {
                browser->m_hostKeyQuestion(host, keyType, fingerprint, std::move(answer));
            } else {
                NVLHostKeyPrompt::ask(host, keyType, fingerprint, browser->window(), std::move(answer));
            }
        },
        false);
}

// Adds two shortcuts to the table: Ctrl+Down opens the selected folder or link as a double-click
// does, and Ctrl+Up goes to the enclosing folder. Qt reports the Command key as the control
// modifier on macOS, so it works there with that key.
bool NVLServerBrowserViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool command = key->modifiers().testFlag(Qt::ControlModifier);
        if (command && key->key() == Qt::Key_Down) {
            const NVLServerFile::Pointer file = selectedFile();
            if (file && (file->isDirectory() || file->isLink())) {
                setCurrentFolder(file);
                // Returning true keeps the key from the table, which would otherwise move its
                // selection too. When there is nothing to open, the key goes on to the table as
                // usual.
                return true;
            }
        } else if (command && key->key() == Qt::Key_Up && m_state.canShowParent()) {
            showParent();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NVLServerBrowserViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Gives the table the focus on each showing, so that arrow keys and the folder shortcuts work
    // without a click first.
    m_table->setFocus();
}
