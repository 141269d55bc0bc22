#include "net/test_peers.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "dialog_ids.h"

namespace {

struct SocketLibrary {
  SocketLibrary() {
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
  }
} socket_library;

} // namespace

std::string PeerConnection::read_until(const std::string& terminator) {
  for (;;) {
    size_t end = pending.find(terminator);
    if (end != std::string::npos) {
      std::string out = pending.substr(0, end + terminator.size());
      pending.erase(0, end + terminator.size());
      return out;
    }
    char block[4096];
    int r = recv(sock, block, sizeof block, 0);
    if (r <= 0) {
      std::string out;
      out.swap(pending);
      return out;
    }
    pending.append(block, r);
  }
}

void PeerConnection::send_text(const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    int r = send(sock, text.data() + sent, text.size() - sent, 0);
    if (r <= 0)
      return;
    sent += r;
  }
}

bool PeerConnection::wait_closed(int ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(sock, &readable);
  timeval limit = {ms / 1000, (ms % 1000) * 1000};
  if (select(0, &readable, nullptr, nullptr, &limit) != 1)
    return false;
  char c;
  return recv(sock, &c, 1, 0) <= 0;
}

ScriptServer::ScriptServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener_, 16);
  int size = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

ScriptServer::~ScriptServer() {
  stopping = true;
  // Wake the accepting thread with one last connection.
  SOCKET wake = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  address.sin_port = htons(port_);
  connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address);
  thread_.join();
  closesocket(wake);
  closesocket(listener_);
  for (auto& worker : workers_)
    worker.join();
}

std::string ScriptServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ScriptServer::serve() {
  for (;;) {
    SOCKET s = accept(listener_, nullptr, nullptr);
    if (s == INVALID_SOCKET)
      return;
    if (stopping) {
      closesocket(s);
      return;
    }
    // No test peer waits for ever: a stuck exchange fails the test instead.
    // (Under Wine a send racing with the client's close can otherwise block
    // for good.)
    DWORD receive_limit_ms = 20000, send_limit_ms = 2000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receive_limit_ms),
               sizeof receive_limit_ms);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&send_limit_ms),
               sizeof send_limit_ms);
    int index = accepted_++;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.resize(index + 1);
    }
    workers_.emplace_back([this, s, index] {
      PeerConnection connection(s);
      handler_(connection, index);
      closesocket(s);
    });
  }
}

std::vector<std::string> ScriptServer::received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void ScriptServer::record(int index, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  received_[index] += text;
}

HttpPeer::HttpPeer(std::vector<std::string> replies)
    : ScriptServer([this](PeerConnection& c, int index) {
        record(index, c.read_until("\r\n\r\n"));
        const std::string& reply =
            replies_[static_cast<size_t>(index) < replies_.size() ? index : replies_.size() - 1];
        if (reply == "SILENT") {
          while (!stopping && !c.wait_closed(100))
            ;
          return;
        }
        c.send_text(reply);
      }),
      replies_(std::move(replies)) {}

namespace {

struct Found {
  HWND dialog = nullptr;
};

BOOL CALLBACK find_prompt(HWND window, LPARAM lparam) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char name[16] = "";
  GetClassNameA(window, name, sizeof name);
  if (pid == GetCurrentProcessId() && strcmp(name, "#32770") == 0 && IsWindowVisible(window) &&
      GetDlgItem(window, IDC_NET_USER)) {
    reinterpret_cast<Found*>(lparam)->dialog = window;
    return FALSE;
  }
  return TRUE;
}

std::string text_of(HWND window) {
  char text[4096] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

} // namespace

PromptAnswerer::PromptAnswerer(const std::string& user, const std::string& password)
    : user_(user), password_(password), thread_([this] { run(); }) {}

PromptAnswerer::~PromptAnswerer() {
  done_ = true;
  thread_.join();
}

void PromptAnswerer::run() {
  // Answers each prompt that appears while it lives, once; the first one is
  // also looked at closely.
  std::vector<HWND> answered;
  while (!done_) {
    Found found;
    EnumWindows(find_prompt, reinterpret_cast<LPARAM>(&found));
    HWND d = found.dialog;
    if (!d || std::find(answered.begin(), answered.end(), d) != answered.end()) {
      Sleep(20);
      continue;
    }
    answered.push_back(d);
    if (!seen_) {
      caption = text_of(d);
      initial_user = text_of(GetDlgItem(d, IDC_NET_USER));
      initial_password = text_of(GetDlgItem(d, IDC_NET_PASSWD));
      ok_enabled_at_start = IsWindowEnabled(GetDlgItem(d, IDOK));
      SetDlgItemTextA(d, IDC_NET_USER, "someone");
      SetDlgItemTextA(d, IDC_NET_USER, "");
      ok_enabled_after_clearing_user = IsWindowEnabled(GetDlgItem(d, IDOK));
    }
    SetDlgItemTextA(d, IDC_NET_USER, user_.c_str());
    SetDlgItemTextA(d, IDC_NET_PASSWD, password_.c_str());
    if (!seen_)
      ok_enabled_after_typing = IsWindowEnabled(GetDlgItem(d, IDOK));
    seen_ = true;
    ++answers_;
    // Press OK as a command so that a wrongly disabled button cannot hang
    // the test; the recorded states tell whether it was enabled.
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
}

int fixture_port(const std::string& name) {
  std::ifstream in("fixture_servers.txt");
  std::string key;
  int port;
  while (in >> key >> port)
    if (key == name)
      return port;
  return 0;
}

bool have_display() {
  char value[64];
  return GetEnvironmentVariableA("DISPLAY", value, sizeof value) > 0;
}
