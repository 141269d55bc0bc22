#include <gtest/gtest.h>

#include "install/json_writer.h"

namespace {

TEST(JsonWriter, StringsAreEscapedAndUtf8) {
  struct Case {
    std::string cp1251, json;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tcr\rlf\n", "\"tab\\tcr\\rlf\\n\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      // "Привет", the dashes and quotes of 1251, "Ёё", and its one hole
      {"\xcf\xf0\xe8\xe2\xe5\xf2", "\"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\""},
      {"\x96\x97\x93\x94", "\"\xe2\x80\x93\xe2\x80\x94\xe2\x80\x9c\xe2\x80\x9d\""},
      {"\xa8\xb8\xb9", "\"\xd0\x81\xd1\x91\xe2\x84\x96\""},
      {"\x98", "\"\xef\xbf\xbd\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.json, json_string(c.cp1251)) << c.cp1251;
}

TEST(JsonWriter, CommasBetweenMembersAndItemsOnly) {
  JsonWriter json;
  json.begin_object();
  json.key("a").value(1);
  json.key("list").begin_array().value("x").begin_object().end_object().begin_array().end_array();
  json.value(static_cast<uint64_t>(18446744073709551615ull)).value(true).null().end_array();
  json.key("empty").strings({});
  json.key("o").begin_object().key("k").value(false).end_object();
  json.end_object();
  EXPECT_EQ("{\"a\":1,\"list\":[\"x\",{},[],18446744073709551615,true,null],\"empty\":[],"
            "\"o\":{\"k\":false}}",
            json.text());
}

} // namespace
