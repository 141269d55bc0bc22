#include "ui/net.h"

#include "net/connection.h"
#include "resource.h"
#include "startup/log.h"
#include "startup/options.h"
#include "ui/page_rules.h"
#include "ui/propsheet.h"
#include "ui/threebar.h"

namespace {
const int connection_buttons[] = {IDC_NET_IE5, IDC_NET_DIRECT, IDC_NET_PROXY, 0};

} // namespace

void NetPage::store() {
  if (filling_)
    return;
  connection_type = rb_get(handle(), connection_buttons);
  proxy_host = get_dlg_string(handle(), IDC_PROXY_HOST);
  proxy_port = get_dlg_int(handle(), IDC_PROXY_PORT);
}

void NetPage::update_buttons() {
  bool proxy = connection_type == CONNECTION_PROXY;
  bool complete = !proxy || (!proxy_host.empty() && proxy_port != 0);
  sheet()->set_buttons(complete ? WIZ_BACK | WIZ_NEXT : WIZ_BACK);
  EnableWindow(get_dlg_item(IDC_PROXY_HOST), proxy);
  EnableWindow(get_dlg_item(IDC_PROXY_PORT), proxy);
}

void NetPage::on_init() {
  if (connection_type == 0)
    connection_type = CONNECTION_DIRECT;
  if (parse_proxy_option(ProxyOption.value(), proxy_host, proxy_port))
    connection_type = CONNECTION_PROXY;
  // Filling an edit control can send a change notification at once. Without the flag, store()
  // would then overwrite the globals from controls not yet filled.
  filling_ = true;
  rb_set(handle(), connection_buttons, connection_type);
  set_dlg_text(handle(), IDC_PROXY_HOST, proxy_host);
  // A port of 0, as from the option "cache:0", is shown as 80.
  if (proxy_port == 0)
    proxy_port = 80;
  set_dlg_int(handle(), IDC_PROXY_PORT, proxy_port);
  filling_ = false;
  update_buttons();
  if (!is_button_checked(IDC_NET_IE5) && !is_button_checked(IDC_NET_PROXY)) {
    CheckDlgButton(handle(), IDC_NET_DIRECT, BST_CHECKED);
    store();
    update_buttons();
  }
}

// The sheet enables Back and Next on every activation; an incomplete proxy
// choice must leave Next disabled when the page is shown.
void NetPage::on_activate() {
  update_buttons();
}

bool NetPage::on_command(int id, HWND, UINT) {
  // This range test relies on the page's control ids lying between these two in resource.h.
  if (id < IDC_NET_IE5 || id > IDC_PROXY_PORT)
    return false;
  store();
  update_buttons();
  return true;
}

int NetPage::on_next() {
  store();
  log(LOG_NORMAL) << "net: " << connection_log_name(connection_type) << end_entry;
  progress_page.activate_task = APP_START_MIRROR_LIST;
  return IDD_PROGRESS;
}

int NetPage::on_back() {
  store();
  return 0;
}
