// Damage done to a written test video as a failing disk or a cut leaves it:
// the container's structure stays, the bytes go.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

struct AVPacket;

namespace testvideo {

// Overwrites with zeros, in the file itself, the bytes of the video
// stream's packet `number` (counted from 0 in the order the file holds
// them), or only those from the fraction `from` of its length up to `to`
// (the middle third: 1/3 to 2/3), as a bad sector inside a frame leaves it.
// The container still lists the packet. Returns false and a reason in
// `error` on failure.
bool zeroVideoPacket(const std::string& path, int number, std::string* error, double from = 0.0,
                     double to = 1.0);

// Copies `in` to `out` without decoding, the video stream's packets
// `numbers` (counted from 0 in the order the file holds them) changed by
// `damage` on the way: for containers that split a packet's bytes (MPEG
// transport streams), where zeroVideoPacket cannot find them. Returns false
// and a reason in `error` on failure.
bool damageVideoPackets(const std::string& in, const std::string& out,
                        const std::vector<int>& numbers,
                        const std::function<void(AVPacket* packet)>& damage, std::string* error);

// A damage for damageVideoPackets: the middle third of the packet's bytes
// zeroed, as a bad sector inside a frame leaves them.
void zeroMiddleThird(AVPacket* packet);

// zeroMiddleThird, the zeroed stretch ending in the start code of an MPEG
// picture (00 00 01 00): a transport stream's demuxer splits the packet
// there, and the second fragment has no presentation time of its own.
void zeroMiddleThirdUpToAPictureStart(AVPacket* packet);

// Copies `in` to `out` without decoding, leaving out the video stream's
// packets `numbers` (counted from 0 in the order the file holds them), as a
// recording that lost them leaves the video. Returns false and a reason in
// `error` on failure.
bool dropVideoPackets(const std::string& in, const std::string& out,
                      const std::vector<int>& numbers, std::string* error);

// Copies the MPEG transport stream `in` to `out` byte for byte, each
// 188-byte transport packet of the video stream's PID handed to `garble`
// first with its number among them (counted from 0): as a noisy reception
// leaves a broadcast, whose damage falls on transport packets, headers of
// the frames inside them included. Returns false and a reason in `error`
// on failure.
bool garbleTransportPackets(const std::string& in, const std::string& out,
                            const std::function<void(int number, std::uint8_t* packet)>& garble,
                            std::string* error);

// A garbling for garbleTransportPackets: `bytes` bytes of the 184 after the
// packet's 4-byte header overwritten with values drawn from `random`, and
// the header's transport_error_indicator set when `markError` is, as a
// receiver that saw the error marks the packet.
void garbleTransportPacket(std::uint8_t* packet, std::mt19937& random, int bytes, bool markError);

// Copies the MPEG transport stream `in` to `out` with every time in it
// (each PCR, PTS and DTS) from transport packet `fromPacket` on `ticks`
// later in the 90 kHz clock, and no discontinuity marked: as a recorder
// whose clock jumped writes it. The jump may fall inside a frame's packets
// or a reordered group. Returns false and a reason on failure.
bool shiftTransportTimes(const std::string& in, const std::string& out, std::uintmax_t fromPacket,
                         std::int64_t ticks, std::string* error);

// Copies the MPEG transport stream `in` to `out` with the presentation
// time in the video stream's PES header `pes` (counted from 0 in file
// order; among the keyframes' alone where `keyframes` is set) `ticks`
// later in the 90 kHz clock, and its decode time with it where
// `decodeTimeToo` is set: as a garbled header leaves it, which no muxer
// writes (a time earlier than its decode time, a decode time out of
// order). Returns false and a reason on failure.
bool shiftPesPresentationTime(const std::string& in, const std::string& out, int pes, bool keyframes,
                              std::int64_t ticks, bool decodeTimeToo, std::string* error);

// Copies `in` to `out` with `count` bytes drawn from `random` among the
// `length` bytes from `offset` overwritten with values drawn from it, as a
// bad sector leaves a file in which the container does not mark packets
// (an MPEG program stream's pack, say). Returns false and a reason on
// failure.
bool garbleFileBytes(const std::string& in, const std::string& out, std::uintmax_t offset,
                     std::uintmax_t length, int count, std::mt19937& random, std::string* error);

// Copies `in` to `out` without the `count` bytes from each offset of
// `runs`, as a disc read past sectors it could not read leaves a file (a
// DVD title's VOB file without some of its 2048-byte packs). Returns false
// and a reason on failure.
bool dropFileBytes(const std::string& in, const std::string& out, const std::vector<std::uintmax_t>& runs,
                   std::uintmax_t count, std::string* error);

// Copies `in` to `out` with the coding type in picture headers of its MPEG-1
// or MPEG-2 video rewritten, as a bad sector that falls on a picture header
// leaves it: each pair names a picture header (counted from 0 in file order
// among those whose first six bytes lie together in the file: a pack or
// PES header may split one) and the 3-bit type written there. `was` gets
// the type each had, in the order given. For files that hold that video
// alone (a VCD or DVD program stream without audio, a raw stream), where
// no other bytes read as a picture start. Returns false and a reason on
// failure.
bool rewritePictureCodingTypes(const std::string& in, const std::string& out,
                               const std::vector<std::pair<int, int>>& types, std::vector<int>* was,
                               std::string* error);

// Writes the bytes [from, to) of `in` to `out`, as a cut made with no regard
// for the container leaves them. Returns false and a reason on failure.
bool copyByteRange(const std::string& in, const std::string& out, std::uintmax_t from,
                   std::uintmax_t to, std::string* error);

// Writes the files `parts` one after another to `out`, as recordings joined
// end to end byte for byte are. Returns false and a reason on failure.
bool joinFiles(const std::vector<std::string>& parts, const std::string& out, std::string* error);

}  // namespace testvideo
