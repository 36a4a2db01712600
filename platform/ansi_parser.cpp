/*
 * Turns each byte fed in into a Print event carrying that byte.
 */
#include "platform/ansi_parser.h"
namespace platform {
AnsiEvent AnsiParser::Feed(uint8_t byte) { AnsiEvent e; e.kind = AnsiEvent::Kind::Print; e.ch = byte; return e; }
void AnsiParser::Reset() { state_ = State::Ground; }
}  // namespace platform
