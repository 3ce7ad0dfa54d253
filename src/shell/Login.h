#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class TFrmLogin;
}

namespace ds {

class TButtonedEdit;
class TDMClientImages;
struct TClientSettings;

/// The login dialog: collects user name, password, server host and port, and tests the
/// first three when OK is pressed.
class TFrmLogin : public QDialog {
  Q_OBJECT

 public:
  /// Builds the dialog hidden; the boxes take their clear buttons from images' ImageList1
  /// and the OK button its balloon from images' MyBalloonHint (borrowed; may be null).
  explicit TFrmLogin(TDMClientImages* images = nullptr, QWidget* parent = nullptr);
  ~TFrmLogin() override;

  /// Gives the boxes and the OK button the container's pictures and balloon hint.
  void SetImages(TDMClientImages& images);
  /// Puts the configured default password and server host into their boxes (the dialog
  /// starts with an empty password and "localhost").
  void ApplySettings(const TClientSettings& settings);
  /// Shows the dialog modally through the dialog service; 1 for OK, 2 when cancelled.
  int ShowModal();

  /// The user name box.
  TButtonedEdit& edUserName() const;
  /// The password box.
  TButtonedEdit& edPassowrd() const;
  /// The server host box.
  TButtonedEdit& edDSServer() const;
  /// The port box.
  TButtonedEdit& edDSPort() const;

  /// OK: tests user name, password and host in turn; accepts the dialog when all are filled.
  void Button1Click(QObject* Sender);
  /// A box's clear button: empties the box that is the sender.
  void edUserNameRightButtonClick(QObject* Sender);

  /// Esc, the Cancel button and the close box all end the dialog with result 2.
  void reject() override;

 private:
  std::unique_ptr<Ui::TFrmLogin> ui;
};

}  // namespace ds
