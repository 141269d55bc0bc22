// The words the boxes give a failed fetch: each kind of cause, with its
// details, to its reason and its advice, from the string table. Also run on
// the host, whose string table is UTF-8.
#include <gtest/gtest.h>

#include "net/fetch_cause.h"
#ifdef _WIN32
#include "support/ansi.h"
#endif

namespace {

// A UTF-8 text as the string table gives it.
std::string program_text(const std::string& utf8) {
#ifdef _WIN32
  return ansi(utf8);
#else
  return utf8;
#endif
}

FetchCause cause(FetchCause::Kind kind, long code = 0, const std::string& detail = "",
                 const std::string& proxy = "") {
  FetchCause c = cause_of(kind);
  c.code = code;
  c.detail = detail;
  c.proxy = proxy;
  c.host = "mirror.example:80";
  return c;
}

} // namespace

TEST(FetchCauseText, EachKindHasItsReasonAndItsAdvice) {
  const std::string other_site = "Выберите другой сайт или повторите попытку позже.";
  const std::string proxy_advice =
      "Проверьте настройки прокси-сервера на странице подключения или выберите другой сайт.";
  const std::string certificate_advice =
      "Выберите другой сайт: сертификат этого сайта может исправить только его владелец.";
  FetchCause wrong_size = cause(FetchCause::wrong_size);
  wrong_size.received = 5000000000;
  wrong_size.expected = 5368709120;
  FetchCause wininet_unknown_host = cause(FetchCause::host_unknown, 12007);
  wininet_unknown_host.winsock = false;
  wininet_unknown_host.host = "no-such-host.invalid";
  struct Case {
    const char* what;
    FetchCause cause;
    std::string reason, advice; // UTF-8
  } cases[] = {
      {"404", http_status_cause("HTTP/1.1 404 Not Found"),
       "на сервере нет такого файла (ответ «404 Not Found»)",
       "Выберите другой сайт: на этом сайте нужного файла нет."},
      {"404 through a proxy is the site's",
       cause(FetchCause::http_status, 404, "404 Not Found", "proxy.example:3128"),
       "на сервере нет такого файла (ответ «404 Not Found»)",
       "Выберите другой сайт: на этом сайте нужного файла нет."},
      {"a proxy's 400", cause(FetchCause::http_status, 400, "400 Bad Request", "proxy:3128"),
       "запрос через прокси-сервер proxy:3128 отклонён (ответ «400 Bad Request»)", proxy_advice},
      {"a proxy's 502", cause(FetchCause::http_status, 502, "502 Bad Gateway", "proxy:3128"),
       "запрос через прокси-сервер proxy:3128 отклонён (ответ «502 Bad Gateway»)", proxy_advice},
      {"a 400 without a proxy", cause(FetchCause::http_status, 400, "400 Bad Request"),
       "сервер ответил «400 Bad Request»", other_site},
      {"407", cause(FetchCause::http_status, 407, "407 Proxy Authentication Required", "p:1"),
       "прокси-сервер p:1 не принял имя пользователя и пароль (ответ «407 Proxy "
       "Authentication Required»)",
       proxy_advice},
      {"401", cause(FetchCause::http_status, 401, "401 Unauthorized"),
       "сервер не принял имя пользователя и пароль (ответ «401 Unauthorized»)",
       "Проверьте имя пользователя и пароль или выберите другой сайт."},
      {"503", cause(FetchCause::http_status, 503, "503 Service Unavailable"),
       "сервер перегружен (ответ «503 Service Unavailable»)", other_site},
      {"FTP 550", ftp_reply_cause("550 No such file."),
       "на FTP-сервере нет такого файла (ответ «550 No such file.»)",
       "Выберите другой сайт: на этом сайте нужного файла нет."},
      {"FTP 530", ftp_reply_cause("530 Login incorrect."),
       "FTP-сервер не принял вход (ответ «530 Login incorrect.»)",
       "Проверьте имя пользователя и пароль или выберите другой сайт."},
      {"FTP 421", ftp_reply_cause("421 Too many users."),
       "FTP-сервер ответил «421 Too many users.»", other_site},
      {"wrong name", cause(FetchCause::certificate, 12038),
       "сертификат сервера выдан на другое имя (ошибка WinINet 12038)", certificate_advice},
      {"untrusted", cause(FetchCause::certificate, 12045),
       "сертификат сервера выдан не доверенным центром сертификации (ошибка WinINet 12045)",
       certificate_advice},
      {"expired", cause(FetchCause::certificate, 12037),
       "срок действия сертификата сервера истёк или ещё не начался (ошибка WinINet 12037)",
       certificate_advice},
      {"revoked", cause(FetchCause::certificate, 12170),
       "сертификат сервера отозван (ошибка WinINet 12170)", certificate_advice},
      {"handshake", cause(FetchCause::tls_failed, 12157),
       "не удалось установить защищённое соединение (ошибка WinINet 12157)", certificate_advice},
      {"WinINet's unknown host", wininet_unknown_host,
       "имя сервера «no-such-host.invalid» не найдено (ошибка WinINet 12007)",
       "Проверьте подключение к сети и адрес сайта или выберите другой сайт."},
      {"a dead proxy", cause(FetchCause::connect_failed, 10061, "", "proxy:3128"),
       "не удалось соединиться с прокси-сервером proxy:3128 (ошибка Winsock 10061)", proxy_advice},
      {"silent", cause(FetchCause::no_answer),
       "сервер mirror.example:80 не ответил за отведённое время",
       "Проверьте подключение к сети и адрес сайта или выберите другой сайт."},
      {"wrong size", wrong_size, "получено 5000000000 байт вместо 5368709120", other_site},
      {"redirects", cause(FetchCause::too_many_redirects),
       "слишком много перенаправлений на другие адреса", other_site},
      {"nothing known", FetchCause(), "сервер не дал пригодного ответа", other_site},
  };
  for (const Case& c : cases) {
    const CauseText text = explain(c.cause);
    EXPECT_EQ(text.reason, program_text(c.reason)) << c.what;
    EXPECT_EQ(text.advice, program_text(c.advice)) << c.what;
  }
}

TEST(FetchCauseText, LinesBelowABoxText) {
  EXPECT_EQ(explanation_lines(program_text("сервер ответил «500 x»"), "Advice."),
            program_text("\n\nПричина: сервер ответил «500 x».\nAdvice."));
}
