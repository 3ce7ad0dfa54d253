/*
 * Runs the login dialog: the constructor builds the widgets, fills in defaults and connects the
 * buttons, and SetImages and ApplySettings can refine it later. OK ends the dialog only after the
 * required boxes pass their test, while every cancel route goes through reject. The caller reads
 * the entries through the box accessors.
 */
#include "shell/Login.h"

#include <QStyle>

#include "pages/AnchorLayout.h"
#include "pages/AutoSizeLabels.h"
#include "pages/ClickHandler.h"
#include "pages/DesignFont.h"
#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"
#include "platform/ui/Application.h"
#include "platform/ui/ButtonedEdit.h"
#include "platform/ui/DialogService.h"
#include "shell/ClientSettings.h"
#include "shell/DMClientImages.h"
#include "ui_Login.h"

namespace ds {

namespace {

/// Gives box the focus and raises message when its trimmed text is empty.
void Require(TButtonedEdit& box, const char* message) {
  // Trimming makes a box holding only blanks count as empty.
  if (!Trim(box.text().toStdString()).empty()) return;
  // The focus moves before the throw, so the user is already in the box that the message is about.
  box.setFocus(Qt::OtherFocusReason);
  throw Exception(message);
}

}  // namespace

TFrmLogin::TFrmLogin(TDMClientImages* images, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TFrmLogin>()) {
  ui->setupUi(this);
  ApplyDesignFonts(this);
  AutoSizeLabels(this);
  setFixedSize(253, 230);
  new TAnchorLayout(this, QSize(253, 230));
  // Default-constructed settings put "localhost" in the host box and leave the password empty
  // until configured values arrive.
  ApplySettings(TClientSettings());
  ui->Button1->setIcon(style()->standardIcon(QStyle::SP_VistaShield));

  ConnectClick(ui->Button1, this, &TFrmLogin::Button1Click);
  connect(ui->Button2, &QPushButton::clicked, this, &TFrmLogin::reject);
  for (TButtonedEdit* box : {ui->edUserName, ui->edPassowrd, ui->edDSServer, ui->edDSPort}) {
    // One handler serves all four boxes and finds its target through Sender. Guard wraps it
    // because it can throw, and exceptions must not travel through Qt's signal delivery.
    connect(box, &TButtonedEdit::RightButtonClick, this, [this](QObject* Sender) {
      TApplication::Guard([&] { edUserNameRightButtonClick(Sender); });
    });
  }
  if (images) SetImages(*images);
}

TFrmLogin::~TFrmLogin() = default;

void TFrmLogin::SetImages(TDMClientImages& images) {
  for (TButtonedEdit* box : {ui->edUserName, ui->edPassowrd, ui->edDSServer, ui->edDSPort})
    box->SetImages(&images.ImageList1);
  images.MyBalloonHint.Attach(ui->Button1);
}

void TFrmLogin::ApplySettings(const TClientSettings& settings) {
  ui->edPassowrd->setText(QString::fromStdString(settings.DefaultPassword));
  ui->edDSServer->setText(QString::fromStdString(settings.DefaultHost));
}

int TFrmLogin::ShowModal() { return DialogService().ShowModal(*this); }

TButtonedEdit& TFrmLogin::edUserName() const { return *ui->edUserName; }
TButtonedEdit& TFrmLogin::edPassowrd() const { return *ui->edPassowrd; }
TButtonedEdit& TFrmLogin::edDSServer() const { return *ui->edDSServer; }
TButtonedEdit& TFrmLogin::edDSPort() const { return *ui->edDSPort; }

// Require throws at the first empty box, so done(mrOk) is reached only when all three are filled.
// With a name but a blank password, the password box gets the focus and the dialog stays open.
void TFrmLogin::Button1Click(QObject* /*Sender*/) {
  Require(*ui->edUserName, "User Name field is required");
  Require(*ui->edPassowrd, "Password field is required");
  Require(*ui->edDSServer, "Data Server - HostName field is required");
  // The port is not tested here: a bad one fails when the connection opens.
  done(mrOk);
}

void TFrmLogin::edUserNameRightButtonClick(QObject* Sender) {
  // qobject_cast gives null for a null sender as well as for another class, so both end in the
  // exception.
  auto* box = qobject_cast<TButtonedEdit*>(Sender);
  if (!box) throw EInvalidCast("Invalid class typecast");
  box->clear();
}

// QDialog's own reject would end with result 0; this override gives mrCancel instead, the 2 that
// ShowModal promises.
void TFrmLogin::reject() { done(mrCancel); }

}  // namespace ds
