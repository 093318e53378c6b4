#pragma once

namespace corvane::testing {

// What a simulated device does wrong at one step of the exchange; both links'
// fault matrices speak these.
enum class Fault {
  Wrong,             // an answer the step does not expect (serial frame: refused on every send)
  DamagedAck,        // serial frame only: accepted, but its 'G' arrives damaged
  RefusedOnce,       // serial frame only: refused on its first send, accepted on the next
  RefusedOnceDoubled,  // serial frame only: as RefusedOnce, every answer sent twice
  LateWithin,        // answered at half the host's wait bound
  LateBeyond,        // answered a quarter bound after the host has given up
  Silent,            // no answer
  Garbage,           // garbage in front of the answer (serial: bytes; USB: a report)
  OversizedReport,   // USB only: the answer in a packet longer than an input report
  UndersizedReport,  // USB only: the answer cut short
  Gone,              // the device goes away instead of answering (pty closed; socket removed)
};

}  // namespace corvane::testing
