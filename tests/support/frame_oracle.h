// What a video's frames are, told by FFmpeg's own decoding and not by the
// media layer: the pictures a plain decoder makes of the video stream,
// converted as the media graph hands pictures to its callback (bottom-up
// blue-green-red rows, each padded to a multiple of 4 bytes), in the colours
// FFmpeg's scale filter gives their tags (matrix and range), turned upright
// as FFmpeg's player turns a video whose display matrix asks for a quarter,
// half or three-quarter turn, and known by a checksum of their pixels.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testvideo {

// A checksum of a picture's pixels: `height` rows of `width` * 3 bytes,
// `stride` bytes apart (the padding between rows is not part of it).
std::uint64_t pictureChecksum(const std::uint8_t* rows, int width, int height, int stride);

// Every picture one fresh decoder on one thread makes of the video stream,
// fed every packet in file order and flushed at the end, in the order it
// hands them out (display order); frame n of a clean video is the n-th.
// False and a reason in `error` when the file cannot be decoded at all.
bool decodeEveryPicture(const std::string& path, std::vector<std::uint64_t>* pictures,
                        std::string* error);

// The pictures of a damaged video, group by group: each group of pictures
// (a keyframe and the packets after it in file order, up to the next
// keyframe) fed from its keyframe to a fresh decoder that conceals damage
// (one thread; slice threads for VP9, as the media layer's exact
// decoder; its picture buffers cleared as that one's are), and flushed. A picture that the group alone does not bring (one
// shown before the keyframe whose packet comes after it, in an open group)
// is taken from a decoding of the group before continued through it, and
// one shown before the first keyframe's group brings any (a recording begun
// mid-group) from a decoding begun at the file's first packet.
// `byTime` maps each picture's presentation time (in the stream's time
// base) to its checksum; `all` gathers the checksums.
bool decodeGroupsAlone(const std::string& path, std::map<std::int64_t, std::uint64_t>* byTime,
                       std::set<std::uint64_t>* all, std::string* error);

// The frames of a damaged video as the written numbering rule makes them
// (docs/reading-videos.md, "Frame numbers"), each with the picture the
// decoding of its group makes (decodeGroupsAlone): recordings joined end to
// end in a transport or program stream numbered in file order, and a
// recording begun mid-group from the first frame a decoding makes.
struct FrameTable {
  // Every packet shown carries a presentation time, or the few that do not
  // are set aside: frames are numbered by their times. Otherwise each
  // picture is named by the packet it comes from, and the table lists the
  // pictures in the order the group decodings show them, without numbers.
  bool timed = false;
  double timeBase = 0;  // seconds per tick of the stream's times
  double fps = 0;
  // Timed: frame n's presentation time (ticks), and the pictures a group's
  // decoding makes at that time (empty where none makes one; two where two
  // packets carry the time). Untimed: no times, and every picture of a
  // group alone, one per place, in the order the decodings show them; an
  // open group's leading pictures (decoded by the group before run on into
  // it, and made by no group's own decoding) before the group's own.
  std::vector<std::int64_t> times;
  std::vector<std::set<std::uint64_t>> pictures;
  // Pictures of packets the rule sets aside: never shown, lost by no way.
  std::set<std::uint64_t> setAside;
  // Every picture any group's decoding makes.
  std::set<std::uint64_t> all;
  // Pictures a group's decoding alone hands out at its end that its
  // decoding run on into the next group never hands out (the MPEG-1/2
  // decoder drops the reference picture it holds where the next keyframe's
  // packet fails): FFmpeg's decoding of the whole file does not show them.
  std::set<std::uint64_t> droppedAtNextKey;
  int packetsSetAside = 0;
  // Untimed: whether the places' order is told (not where one packet holds
  // two frames, as in an AVI with packed B-frames; the caller knows).
  bool ordered = true;
};

// How many of the video stream's packets hold a picture (MPEG-1 and
// MPEG-2: a picture start code; other codecs: any data); -1 where the file
// cannot be read.
std::int64_t packetsWithAPicture(const std::string& path);

// Reads `path`'s packets and decodes its groups; false and a reason in
// `error` when nothing decodes.
bool damagedFrameTable(const std::string& path, FrameTable* table, std::string* error);

}  // namespace testvideo
