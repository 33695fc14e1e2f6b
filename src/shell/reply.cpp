/*
 * Wraps a command's answer in a JSON envelope whose "ok" member tells a value from an error text.
 */
#include "shell/reply.h"

namespace quillet::shell {

std::string envelope_text(const commands::Answer& answer) {
  // With the default handler, dump() throws on invalid UTF-8; this one puts a replacement
  // character there.
  constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
  std::string text = answer ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)";
  text += answer ? answer->dump(-1, ' ', false, kReplace)
                 : nlohmann::json(answer.error()).dump(-1, ' ', false, kReplace);
  text += '}';
  return text;
}

}  // namespace quillet::shell
