// What the fetchers decide from a URL alone: the origin credentials belong
// to, the store that keeps them by origin, and the redirects refused.
// Platform-free: also run on the host.
#include <gtest/gtest.h>

#include "net/credentials.h"
#include "net/url_rules.h"

TEST(UrlOrigin, SchemeHostAndPortWithTheDefaultPortFilledIn) {
  struct Case {
    const char* url;
    const char* origin;
  } cases[] = {
      {"http://Mirror.Example/kartova/setup.ini", "http://mirror.example:80"},
      {"http://mirror.example:80", "http://mirror.example:80"},
      {"HTTPS://h/x", "https://h:443"},
      {"https://h:8443", "https://h:8443"},
      {"ftp://h/pub/f", "ftp://h:21"},
      // Anything but a plain host and port only matches itself.
      {"http://user:pw@h/x", "http://user:pw@h"},
      {"http://good.example:80@evil.example/x", "http://good.example:80@evil.example"},
      {"http://h\\@evil.example/", "http://h\\@evil.example"},
      {"C:\\cache\\setup.ini", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
}

TEST(CredentialStore, APairIsSentOnlyToTheOriginItWasTypedFor) {
  CredentialStore store;
  store.of("http://mirror.example/kartova/setup.ini").set({"u", "p"});
  const char* same[] = {"http://mirror.example/other", "http://MIRROR.example:80/x"};
  for (const char* url : same) {
    ASSERT_TRUE(store.to_send(url)) << url;
    EXPECT_EQ(*store.to_send(url)->user, "u");
  }
  const char* others[] = {
      "http://mirror.example:8080/x",
      "https://mirror.example/x",
      "ftp://mirror.example/x",
      "http://other.example/x",
      "http://mirror.example.evil/x",
      "http://x@mirror.example/",
      "http://mirror.example:80@evil.example/",
  };
  for (const char* url : others)
    EXPECT_FALSE(store.to_send(url)) << url;

  // A user name alone (the prompt not yet answered) is nothing to send.
  store.of("http://other.example/").set({"u", std::nullopt});
  EXPECT_FALSE(store.to_send("http://other.example/"));
  // Nor does a local path take anything.
  store.of("setup.ini").set({"u", "p"});
  EXPECT_FALSE(store.to_send("setup.ini"));
  store.clear();
  EXPECT_FALSE(store.to_send("http://mirror.example/"));
}

TEST(RedirectRules, HttpsNeverContinuesWithoutTls) {
  struct Case {
    const char* from;
    const char* to;
    bool refused;
  } cases[] = {
      {"http://a/x", "https://b/x", false},  {"https://a/x", "https://b/x", false},
      {"https://a/x", "HTTPS://a/y", false}, {"http://a/x", "http://b/x", false},
      {"http://a/x", "ftp://b/x", false},    {"https://a/x", "http://a/x", true},
      {"HTTPS://a/x", "http://b/x", true},   {"https://a/x", "ftp://b/x", true},
      {"https://a/x", "file:///c:/x", true}, {"https://a/x", "C:\\x", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(redirect_refusal(c.from, c.to) != nullptr, c.refused) << c.from << " -> " << c.to;
}
