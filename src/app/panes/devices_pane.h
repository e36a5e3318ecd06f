#pragma once

#include <QGroupBox>
#include <QStringList>

class QComboBox;
class QPushButton;

namespace app {

// The "UPnP devices" pane: the Server and Renderer drop-down lists and the Discover button.
// The user's choice comes out as a position in the lists last set; a choice set by the program
// raises nothing.
class DevicesPane : public QGroupBox {
    Q_OBJECT

  public:
    explicit DevicesPane(QWidget* parent = nullptr);

    // Replaces the entries; the list keeps showing the device chosen before until the user
    // chooses again.
    void set_servers(const QStringList& names);
    void set_renderers(const QStringList& names);
    void show_server(int position);
    void show_renderer(int position);
    // The chosen device is gone: its name is no longer shown as chosen.
    void forget_server();
    void forget_renderer();
    int server_position() const;
    int renderer_position() const;
    // While a discovery runs the button is disabled.
    void set_discovering(bool discovering);
    bool can_discover() const;

    QComboBox* server_combo() const { return server_combo_; }
    QComboBox* renderer_combo() const { return renderer_combo_; }
    QPushButton* discover_button() const { return discover_button_; }

  Q_SIGNALS:
    void server_chosen(int position);
    void renderer_chosen(int position);
    void discover_clicked();

  private:
    QComboBox* server_combo_ = nullptr;
    QComboBox* renderer_combo_ = nullptr;
    QPushButton* discover_button_ = nullptr;
};

} // namespace app
