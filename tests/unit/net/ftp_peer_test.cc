// The FTP fetcher against scripted control connections that pace their
// replies: each reply has the socket time limit, the whole exchange does not.
#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include <fstream>
#include <sstream>

#include "net/geturl.h"
#include "net/line_socket.h"
#include "net/net_test_support.h"
#include "net/netio_ftp.h"
#include "net/test_peers.h"
#include "startup/log.h"
#include "streams/io_stream_memory.h"
#include "support/recording_feedback.h"

namespace {

using Sender = std::function<void(PeerConnection&, const std::string& reply)>;

void send_whole(PeerConnection& c, const std::string& reply) {
  c.send_text(reply);
}

// Sends `reply` in three pieces with `pause_ms` between them.
Sender paced(int pause_ms) {
  return [pause_ms](PeerConnection& c, const std::string& reply) {
    size_t piece = reply.size() / 3 + 1;
    for (size_t at = 0; at < reply.size(); at += piece) {
      if (at)
        Sleep(pause_ms);
      c.send_text(reply.substr(at, piece));
    }
  };
}

// Sends `start` instead of the reply, then `unit` every 20 ms until the
// client lets go (or 10 s pass).
Sender trickled(const std::string& start, const std::string& unit) {
  return [start, unit](PeerConnection& c, const std::string&) {
    c.send_text(start);
    for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(20))
      if (send(c.sock, unit.data(), unit.size(), 0) != static_cast<int>(unit.size()))
        return;
  };
}

// Sends `text` instead of the reply.
Sender instead(const std::string& text) {
  return [text](PeerConnection& c, const std::string&) { c.send_text(text); };
}

// Sends `text` instead of the first reply, the reply itself after that.
Sender once(const std::string& text) {
  auto sent = std::make_shared<std::atomic<bool>>(false);
  return [text, sent](PeerConnection& c, const std::string& reply) {
    c.send_text(sent->exchange(true) ? reply : text);
  };
}

// An FTP server whose data connections send `body`. The control connection
// greets, then answers each command by its word; `how` says how each reply
// ("greeting" or a command word) is sent, whole by default.
class FtpScript {
public:
  FtpScript(const std::string& body, std::map<std::string, Sender> how)
      : FtpScript(instead(body), std::move(how)) {}
  // Data connections sent by `data_sender` (given an empty reply).
  FtpScript(const Sender& data_sender, std::map<std::string, Sender> how)
      : data([data_sender](PeerConnection& c, int) { data_sender(c, std::string()); }),
        control([this, how](PeerConnection& c, int index) { serve(c, index, how); }) {}
  std::string url(const std::string& path) const {
    return "ftp://127.0.0.1:" + std::to_string(control.port()) + path;
  }
  // The commands of control connection `index`, one line each.
  std::string commands(size_t index = 0) {
    std::vector<std::string> all = control.received();
    return index < all.size() ? all[index] : "<none>";
  }
  int logins() {
    int count = 0;
    for (const std::string& commands : control.received())
      for (size_t at = 0; (at = commands.find("USER ", at)) != std::string::npos; ++at)
        ++count;
    return count;
  }

private:
  void serve(PeerConnection& c, int index, const std::map<std::string, Sender>& how) {
    auto send_reply = [&](const std::string& what, const std::string& reply) {
      auto found = how.find(what);
      (found == how.end() ? Sender(send_whole) : found->second)(c, reply);
    };
    const int port = data.port();
    const std::map<std::string, std::string> replies = {
        {"USER", "331 Password please.\r\n"},
        {"PASS", "230 Logged in.\r\n"},
        {"TYPE", "200 Binary.\r\n"},
        {"PASV", "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                     std::to_string(port % 256) + ").\r\n"},
        {"RETR", "150 Here it comes.\r\n226 Transfer complete.\r\n"},
        {"QUIT", "221 Bye.\r\n"},
    };
    send_reply("greeting", "220 Scripted server ready.\r\n");
    for (std::string command; !(command = c.read_line()).empty();) {
      control.record(index, command);
      const std::string word = command.substr(0, 4);
      auto reply = replies.find(word);
      send_reply(word, reply == replies.end() ? "502 No.\r\n" : reply->second);
    }
  }

  ScriptServer data;
  ScriptServer control;
};

size_t log_mark() {
  return dynamic_cast<LogFile&>(LogSingleton::get_instance()).entries().size();
}

int count_logged_since(size_t mark, const std::string& part) {
  const auto& entries = dynamic_cast<LogFile&>(LogSingleton::get_instance()).entries();
  int count = 0;
  for (size_t i = mark; i < entries.size(); ++i)
    count += entries[i].text.find(part) != std::string::npos;
  return count;
}

bool logged_since(size_t mark, const std::string& part) {
  return count_logged_since(mark, part) > 0;
}

const char* const too_late = "FTP reply from 127.0.0.1 not complete within the time limit";

} // namespace

using FtpPacing = FtpFetcherTest;

TEST_F(FtpPacing, RepliesThatNeverCompleteEndTheFetchAtTheTimeLimit) {
  TimeLimit limit(400);
  struct Case {
    const char* what;
    std::map<std::string, Sender> how;
  } cases[] = {
      {"greeting trickled a byte at a time", {{"greeting", trickled("220 Slow", "w")}}},
      {"greeting of endless continuation lines",
       {{"greeting", trickled("220-Hello\r\n", "220-more\r\n")}}},
      {"PASS reply of endless continuation lines",
       {{"PASS", trickled("230-Welcome\r\n", "230-more\r\n")}}},
      {"PASV reply trickled", {{"PASV", trickled("227 Entering", "1")}}},
  };
  for (const Case& c : cases) {
    FtpScript peer("file body", c.how);
    size_t mark = log_mark();
    DWORD start = GetTickCount();
    EXPECT_EQ(fetch(peer.url("/pub/f")), "<not ready>") << c.what;
    EXPECT_LT(GetTickCount() - start, 3000u) << c.what;
    EXPECT_TRUE(logged_since(mark, too_late)) << c.what;
    ftp_drop_control_connection();
  }
}

TEST_F(FtpPacing, SlowRepliesWithinTheLimitAreWaitedFor) {
  TimeLimit limit(600);
  std::map<std::string, Sender> how;
  for (const char* what : {"greeting", "USER", "PASS", "TYPE", "PASV", "RETR"})
    how[what] = paced(100);
  FtpScript peer("file body", how);
  size_t mark = log_mark();
  DWORD start = GetTickCount();
  EXPECT_EQ(fetch(peer.url("/pub/f")), "file body");
  // The six replies took longer than one limit together.
  EXPECT_GT(GetTickCount() - start, 600u);
  EXPECT_FALSE(logged_since(mark, too_late));
  ftp_drop_control_connection();
}

TEST_F(FtpPacing, PiecesOfLongReplyLinesAreReadAsPartOfTheirLine) {
  // Pieces are cut at the socket buffer's size; each case puts a reply-like
  // text where a piece starts.
  const std::string filler(LineSocket::buffer_size - 4, 'x');
  struct Case {
    const char* what;
    std::string greeting;
  } cases[] = {
      {"continuation line", "220-" + filler + "331 not the end\r\n220 Ready.\r\n"},
      {"last line", "220 " + filler + "530 not the next reply\r\n"},
  };
  for (const Case& c : cases) {
    FtpScript peer("file body", {{"greeting", instead(c.greeting)}});
    EXPECT_EQ(fetch(peer.url("/pub/f")), "file body") << c.what;
    ftp_drop_control_connection();
  }
}

// A data connection below the low-speed limit fails the transfer with the
// line the other fetchers log; one that keeps above it is read whole.
TEST_F(FtpPacing, StalledDataTransferFailsWithTheTooSlowLine) {
  TimeLimit limit(400);
  std::atomic<size_t> sent{0};
  const Sender steady = [&sent](PeerConnection& c, const std::string&) {
    const std::string piece(2048, 'b');
    for (DWORD start = GetTickCount(); GetTickCount() - start < 1500; Sleep(100)) {
      if (send(c.sock, piece.data(), piece.size(), 0) != static_cast<int>(piece.size()))
        return;
      sent += piece.size();
    }
  };
  struct Case {
    const char* what;
    Sender data;
    bool whole;
  } cases[] = {
      {"a byte every 20 ms", trickled("", "b"), false},
      {"2 KB every 100 ms for 1.5 s", steady, true},
  };
  for (const Case& c : cases) {
    FtpScript peer(c.data, {});
    const std::string url = peer.url("/pub/f");
    size_t mark = log_mark();
    std::unique_ptr<NetIO> io(NetIO::create_for_url(url, questions));
    ASSERT_TRUE(io) << c.what;
    int r;
    const std::string body = read_all(*io, &r);
    if (c.whole) {
      EXPECT_EQ(r, 0) << c.what;
      EXPECT_EQ(body, std::string(sent, 'b')) << c.what;
    } else {
      EXPECT_EQ(r, -1) << c.what << ": a stalled transfer is an error, not its end";
      EXPECT_LT(body.size(), static_cast<size_t>(LineSocket::low_speed_bytes)) << c.what;
      char block[8192];
      EXPECT_EQ(io->read_block(block, sizeof block), -1) << c.what;
    }
    io.reset();
    EXPECT_EQ(count_logged_since(mark, "Transfer from " + url +
                                           " too slow: fewer than 1024 bytes in 1 s"),
              c.whole ? 0 : 1)
        << c.what;
    ftp_drop_control_connection();
  }
}

// A partial copy of the first 4 bytes of a 10-byte file: REST before RETR;
// the rest is taken only after a 350.
TEST_F(FtpPacing, RestartPointIsTakenOnlyAfterA350) {
  struct Case {
    const char* what;
    std::map<std::string, Sender> how;
    int64_t resumed_at;
  } cases[] = {
      {"350", {{"REST", instead("350 Restarting at 4.\r\n")}}, 4},
      {"REST not understood", {}, 0},
      {"REST refused", {{"REST", instead("554 No restarts here.\r\n")}}, 0},
  };
  for (const Case& c : cases) {
    FtpScript peer("the bytes", c.how);
    std::unique_ptr<NetIO> io(NetIO::create_for_url(peer.url("/pub/f"), questions, {4, 10}));
    ASSERT_TRUE(io) << c.what;
    EXPECT_EQ(io->resumed_at, c.resumed_at) << c.what;
    io.reset();
    EXPECT_NE(peer.commands().find("PASV\r\nREST 4\r\nRETR /pub/f\r\n"), std::string::npos)
        << c.what << ": " << peer.commands();
    ftp_drop_control_connection();
  }
}

TEST_F(FtpPacing, FileRefusedFromTheRestartPointIsFetchedWhole) {
  int retrs = 0;
  const Sender refused_once = [&retrs](PeerConnection& c, const std::string& reply) {
    c.send_text(retrs++ ? reply : "554 Invalid REST parameter.\r\n");
  };
  FtpScript peer("0123456789",
                 {{"REST", instead("350 Restarting at 4.\r\n")}, {"RETR", refused_once}});
  std::unique_ptr<NetIO> io(NetIO::create_for_url(peer.url("/pub/f"), questions, {4, 10}));
  ASSERT_TRUE(io);
  EXPECT_EQ(io->resumed_at, 0);
  EXPECT_EQ(read_all(*io), "0123456789");
  EXPECT_NE(peer.commands().find("REST 4\r\nRETR /pub/f\r\nPASV\r\nRETR /pub/f\r\n"),
            std::string::npos)
      << peer.commands();
  io.reset();
  ftp_drop_control_connection();
}

// Four bytes of data, and what the server says around them: the transfer
// is whole only when its final reply completes it and the bytes are as
// many as SIZE or the RETR reply announced. One that is not is a failure
// naming the reply, and a piece of the file (cut short). A short file the
// server completed is left to the caller's size check.
TEST_F(FtpPacing, TransferIsWholeOnlyWhenCompletedWithTheAnnouncedSize) {
  TimeLimit limit(400);
  const std::string retr = "150 Here it comes.\r\n";
  struct Case {
    const char* what;
    std::map<std::string, Sender> how;
    int64_t size;        // the caller's, 0 when unknown (then SIZE is sent)
    const char* failure; // "" for a whole transfer, else part of the reason
    int64_t expected_size;
  } cases[] = {
      {"226", {}, 0, "", 0},
      {"250", {{"RETR", instead(retr + "250 Done.\r\n")}}, 0, "", 0},
      {"426 after the data",
       {{"RETR", instead(retr + "426 Broken off.\r\n")}},
       0,
       "the server ended the transfer with \"426 Broken off.\"",
       0},
      {"426 after the data, size known",
       {{"RETR", instead(retr + "426 Broken off.\r\n")}},
       10,
       "\"426 Broken off.\"",
       0},
      {"no final reply", {{"RETR", instead(retr)}}, 10, "no final reply from the server", 0},
      {"no final reply, all the data", {{"RETR", instead(retr)}}, 4, "no final reply", 0},
      {"226, short of the caller's size", {}, 10, "", 0},
      {"SIZE announced more",
       {{"SIZE", instead("213 10\r\n")}},
       0,
       "\"226 Transfer complete.\" after 4 of the 10 bytes announced",
       10},
      {"SIZE announced as many", {{"SIZE", instead("213 4\r\n")}}, 0, "", 4},
      {"SIZE refused", {{"SIZE", instead("550 No such file.\r\n")}}, 0, "", 0},
      {"RETR reply announced more",
       {{"RETR", instead("150 Opening BINARY mode data connection for /pub/f (10 bytes).\r\n"
                         "226 Done.\r\n")}},
       0,
       "\"226 Done.\" after 4 of the 10 bytes announced",
       10},
      {"RETR reply announced as many",
       {{"RETR", instead("150 Opening data connection (4 bytes).\r\n226 Done.\r\n")}},
       0,
       "",
       4},
  };
  for (const Case& c : cases) {
    FtpScript peer("0123", c.how);
    std::unique_ptr<NetIO> io(NetIO::create_for_url(peer.url("/pub/f"), questions, {0, c.size}));
    ASSERT_TRUE(io) << c.what;
    EXPECT_EQ(io->expected_size, c.expected_size) << c.what;
    EXPECT_EQ(read_all(*io), "0123") << c.what;
    const bool whole = !*c.failure;
    EXPECT_EQ(io->transfer_failure.empty(), whole) << c.what << ": " << io->transfer_failure;
    EXPECT_NE(io->transfer_failure.find(c.failure), std::string::npos)
        << c.what << ": " << io->transfer_failure;
    EXPECT_EQ(io->cut_short(), !whole) << c.what;
    io.reset();
    EXPECT_EQ(peer.commands().find("SIZE") != std::string::npos, c.size == 0) << c.what;
    ftp_drop_control_connection();
  }
}

// Three files in a row from a server that ends each transfer its own way:
// each final reply is read before the connection goes back for the next
// fetch, and one that does not complete the transfer ends the connection.
TEST_F(FtpPacing, EveryFinalReplyIsReadBeforeTheConnectionIsKept) {
  struct Case {
    const char* what;
    std::string final_reply;
    int logins;
  } cases[] = {
      {"226", "226 Transfer complete.\r\n", 1},
      {"250, as RFC 959 allows", "250 Requested file action okay, completed.\r\n", 1},
      {"426 after all the data", "426 Connection closed; transfer aborted.\r\n", 3},
  };
  for (const Case& c : cases) {
    FtpScript peer("file body", {{"RETR", instead("150 Here it comes.\r\n" + c.final_reply)}});
    for (const char* file : {"/pub/a", "/pub/b", "/pub/c"}) {
      std::unique_ptr<NetIO> io(NetIO::create_for_url(peer.url(file), questions));
      ASSERT_TRUE(io) << c.what << ": " << file;
      EXPECT_EQ(read_all(*io), "file body") << c.what << ": " << file;
      EXPECT_EQ(io->transfer_failure.empty(), c.logins == 1) << c.what << ": " << file;
    }
    EXPECT_EQ(peer.logins(), c.logins) << c.what;
    ftp_drop_control_connection();
  }
}

// A reply that is not the answer to the command sent (a final reply where
// the command's answer should be, a reply of another command) fails the
// fetch and ends the connection: the next fetch logs in anew.
TEST_F(FtpPacing, RepliesToNoCommandSentEndTheConnection) {
  struct Case {
    const char* command;
    const char* reply;
  } cases[] = {
      {"PASV", "250 Done."},
      {"SIZE", "150 Here it comes."},
      {"REST", "226 Transfer complete."},
      {"RETR", "226 Transfer complete."},
  };
  for (const Case& c : cases) {
    FtpScript peer("the bytes", {{c.command, once(c.reply + std::string("\r\n"))}});
    const std::string url = peer.url("/pub/f");
    // REST goes only with a partial copy, SIZE only without a size.
    const PartialCopy partial =
        c.command == std::string("REST") ? PartialCopy{4, 9} : PartialCopy{};
    size_t mark = log_mark();
    EXPECT_FALSE(std::unique_ptr<NetIO>(NetIO::create_for_url(url, questions, partial)))
        << c.command;
    EXPECT_EQ(count_logged_since(mark, "Fetch of " + url + " failed: the server answered " +
                                           c.command + " with \"" + c.reply + "\""),
              1)
        << c.command;
    EXPECT_EQ(fetch(url), "the bytes") << c.command;
    EXPECT_EQ(peer.logins(), 2) << c.command;
    ftp_drop_control_connection();
  }
}

// The fetch helpers take a transfer the server broke off as a failed fetch,
// logged with the server's reply; of a file only a piece is kept, for the
// next fetch to continue.
TEST_F(FtpPacing, HelpersFailATransferTheServerBrokeOff) {
  FtpScript peer("0123", {{"RETR", instead("150 Here it comes.\r\n426 Broken off.\r\n")}});
  const std::string why = " failed: the server ended the transfer with \"426 Broken off.\"";
  RecordingRun run;
  const std::string catalogue = peer.url("/pub/setup.ini");
  size_t mark = log_mark();
  EXPECT_EQ(std::unique_ptr<io_stream_memory>(get_url_to_membuf(run.context, catalogue)), nullptr);
  EXPECT_EQ(count_logged_since(mark, "Fetch of " + catalogue + why), 1);

  struct Case {
    const char* what;
    int64_t size; // the caller's
    bool kept;
  } cases[] = {
      {"a piece of the file", 10, true},
      {"as many bytes as the file has", 4, false},
  };
  const char* name = "ftp_broken_off.tmp";
  const std::string archive = peer.url("/pub/x.tar.bz2");
  for (const Case& c : cases) {
    remove(name);
    mark = log_mark();
    FileCopy copy;
    EXPECT_EQ(get_url_to_file(run.context, archive, name, c.size, &copy), 1) << c.what;
    std::ostringstream kept;
    kept << std::ifstream(name, std::ios::binary).rdbuf();
    EXPECT_EQ(kept.str(), c.kept ? "0123" : "") << c.what;
    EXPECT_EQ(count_logged_since(mark, "Fetch of " + archive + why), 1) << c.what;
  }
  remove(name);
}
