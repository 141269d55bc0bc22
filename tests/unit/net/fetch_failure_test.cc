// Every failed fetch says why: one log line with the URL and the reason
// (the status line, the FTP reply, the socket's or WinINet's error and its
// text), and no second line for the same failure; and the same reason, in
// Russian, for the boxes.
#include <functional>

#include "net/fetch_cause.h"
#include "net/geturl.h"
#include "net/net_test_support.h"
#include "net/test_peers.h"
#include "startup/log.h"
#include "support/ansi.h"
#include "support/recording_feedback.h"

namespace {

// A port on 127.0.0.1 where nobody listens.
int closed_port() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int size = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  closesocket(s);
  return ntohs(address.sin_port);
}

// An FTP server that logs anyone in and answers every RETR (and SIZE) with
// `refusal`.
void ftp_refusing_files(PeerConnection& c, int data_port,
                        const std::string& refusal = "550 No such file.") {
  c.send_text("220 ready\r\n");
  for (std::string line; !(line = c.read_line()).empty();) {
    const std::string word = line.substr(0, 4);
    if (word == "USER")
      c.send_text("331 Password please.\r\n");
    else if (word == "PASS")
      c.send_text("230 Logged in.\r\n");
    else if (word == "PASV")
      c.send_text("227 Entering Passive Mode (127,0,0,1," + std::to_string(data_port / 256) + "," +
                  std::to_string(data_port % 256) + ").\r\n");
    else if (word == "RETR" || word == "SIZE")
      c.send_text(refusal + "\r\n");
    else if (word == "QUIT")
      return c.send_text("221 Bye.\r\n");
    else
      c.send_text("200 OK.\r\n");
  }
}

// The texts of the log entries closed since `mark`, without their time
// stamps ("2027/01/04 07:46:23 ").
std::vector<std::string> lines_since(size_t mark) {
  const auto& entries = dynamic_cast<LogFile&>(LogSingleton::get_instance()).entries();
  std::vector<std::string> lines;
  for (size_t i = mark; i < entries.size(); ++i) {
    const std::string& text = entries[i].text;
    const bool stamped = text.size() > 20 && text[4] == '/' && text[7] == '/' && text[13] == ':';
    lines.push_back(text.substr(stamped ? 20 : 0));
  }
  return lines;
}

size_t log_size() {
  return dynamic_cast<LogFile&>(LogSingleton::get_instance()).entries().size();
}

} // namespace

class FailedFetch : public FetcherTest {
protected:
  RecordingRun run;
};

TEST_F(FailedFetch, IsLoggedOnceWithTheUrlAndTheReason) {
  HttpPeer not_found({"HTTP/1.0 404 Not Found\r\n\r\nmissing"});
  HttpPeer broken({"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"});
  HttpPeer proxy({"HTTP/1.0 400 Bad Request\r\n\r\n"});
  HttpPeer silent({""});
  ScriptServer data([](PeerConnection& c, int) { c.wait_closed(2000); });
  ScriptServer ftp([&](PeerConnection& c, int) { ftp_refusing_files(c, data.port()); });
  const std::string ftp_url = "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/pub/missing";
  const std::string refused = "127.0.0.1:" + std::to_string(closed_port());
  const std::string proxy_at = "127.0.0.1:" + std::to_string(proxy.port());
  struct Case {
    const char* what;
    std::string url;
    std::function<void()> set_up;
    std::string reason;
    std::string shown; // UTF-8: what a box says of it
  } cases[] = {
      {"404", not_found.url("/f"), [] {}, "HTTP/1.0 404 Not Found",
       "на сервере нет такого файла (ответ «404 Not Found»)"},
      {"500", broken.url("/f"), [] {}, "HTTP/1.1 500 Internal Server Error",
       "сервер ответил «500 Internal Server Error»"},
      {"the proxy's 400", "http://mirror.example/f", [&] { use_proxy(proxy.port()); },
       "HTTP/1.0 400 Bad Request (through the proxy " + proxy_at + ")",
       "запрос через прокси-сервер " + proxy_at + " отклонён (ответ «400 Bad Request»)"},
      {"closed at once", silent.url("/f"), [] {}, "the connection closed without a reply",
       "сервер закрыл соединение, не ответив до конца"},
      {"refused port", "http://" + refused + "/f", [] {},
       "cannot connect to " + refused + ": Winsock error 10061",
       "не удалось соединиться с " + refused + " (ошибка Winsock 10061)"},
      {"unknown host", "http://no-such-host.invalid/f", [] {},
       "cannot resolve the host name `no-such-host.invalid': Winsock error ",
       "имя сервера «no-such-host.invalid» не найдено (ошибка Winsock "},
      {"dead proxy", "http://mirror.example/f",
       [&] { use_proxy(std::stoi(refused.substr(refused.find(':') + 1))); },
       "through the proxy: cannot connect to " + refused + ": Winsock error 10061",
       "не удалось соединиться с прокси-сервером " + refused + " (ошибка Winsock 10061)"},
      {"FTP 550", ftp_url, [] {}, "FTP server replied \"550 No such file.\" to RETR",
       "на FTP-сервере нет такого файла (ответ «550 No such file.»)"},
      {"WinINet 404", not_found.url("/w"), [] { connection_type = CONNECTION_IE5; },
       "HTTP/1.0 404 Not Found", "на сервере нет такого файла (ответ «404 Not Found»)"},
      {"WinINet's FTP 550", ftp_url, [] { connection_type = CONNECTION_IE5; },
       "WinINet error 12003", "ошибка WinINet 12003 ("},
      {"WinINet refused port", "http://" + refused + "/w", [] { connection_type = CONNECTION_IE5; },
       "WinINet error 12029", "не удалось соединиться с " + refused + " (ошибка WinINet 12029)"},
  };
  for (const Case& c : cases) {
    connection_type = CONNECTION_DIRECT;
    c.set_up();
    const size_t mark = log_size();
    FetchCause why;
    EXPECT_EQ(get_url_to_file(run.context, c.url, "fetch_failure.out", 0, nullptr, nullptr, nullptr,
                              &why),
              1)
        << c.what;
    const std::string shown = explain(why).reason;
    EXPECT_EQ(shown.find(ansi(c.shown)), 0u) << c.what << ": " << shown;
    const std::vector<std::string> lines = lines_since(mark);
    std::vector<std::string> telling;
    for (const std::string& line : lines)
      if (line.find(c.reason) != std::string::npos)
        telling.push_back(line);
    ASSERT_EQ(telling.size(), 1u) << c.what << ": " << testing::PrintToString(lines);
    EXPECT_EQ(telling[0].rfind("Fetch of " + c.url + " failed: ", 0), 0u) << telling[0];
    // The one failure has no other line of its own.
    size_t failure_lines = 0;
    for (const std::string& line : lines)
      failure_lines += line.find(" failed: ") != std::string::npos;
    EXPECT_EQ(failure_lines, 1u) << c.what << ": " << testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "get_url_to_file failed!") << c.what;
    // The FTP server's control connection ends before the server does.
    ftp_drop_control_connection();
  }
}

TEST_F(FailedFetch, OfACatalogueIsLoggedBeforeGetUrlToStreamFailed) {
  HttpPeer not_found({"HTTP/1.0 404 Not Found\r\n\r\n"});
  const size_t mark = log_size();
  EXPECT_EQ(get_url_to_membuf(run.context, not_found.url("/setup.ini")), nullptr);
  const std::vector<std::string> lines = lines_since(mark);
  const std::vector<std::string> expected = {"get_url_to_membuf " + not_found.url("/setup.ini"),
                                             "getUrlToStream " + not_found.url("/setup.ini"),
                                             "Fetch of " + not_found.url("/setup.ini") +
                                                 " failed: HTTP/1.0 404 Not Found",
                                             "getUrlToStream failed!", "get_url_to_membuf failed!"};
  EXPECT_EQ(lines, expected);
}

TEST_F(FailedFetch, ThatALineAlreadyToldIsNotToldAgain) {
  // The fetcher's own lines (a refused reply, an FTP reply out of step, a
  // missing local file's note) carry the URL and the reason already.
  unattended_mode = true;
  HttpPeer junk({"HTTP/1.0 abc\r\n\r\n"});
  ScriptServer data([](PeerConnection& c, int) { c.wait_closed(2000); });
  ScriptServer ftp([&](PeerConnection& c, int) { ftp_refusing_files(c, data.port(), "200 OK."); });
  const std::string ftp_url = "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/pub/f";
  struct Case {
    std::string url;
    std::string told;
  } cases[] = {
      {junk.url("/f"), "Refused HTTP reply from " + junk.url("/f") + ": no status code"},
      {ftp_url, "Fetch of " + ftp_url + " failed: the server answered SIZE with \"200 OK.\""},
      {"no such file.bin", "mbox note: "},
  };
  for (const Case& c : cases) {
    const size_t mark = log_size();
    EXPECT_EQ(get_url_to_file(run.context, c.url, "fetch_failure.out", 0), 1) << c.url;
    const std::vector<std::string> lines = lines_since(mark);
    size_t told = 0, failed = 0;
    for (const std::string& line : lines) {
      told += line.rfind(c.told, 0) == 0;
      failed += line.rfind("Fetch of ", 0) == 0;
    }
    EXPECT_EQ(told, 1u) << testing::PrintToString(lines);
    EXPECT_EQ(failed, c.told.rfind("Fetch of ", 0) == 0 ? 1u : 0u) << testing::PrintToString(lines);
    ftp_drop_control_connection();
  }
}
