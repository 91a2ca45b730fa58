#pragma once

#include <string>

#include "links/link_source.h"

namespace kt1 {

// The master side of a new pseudo-terminal, whose other side a program opens as its serial
// port (kt1sim offers the interface's copy, the machine's port and a tap's receivers so). Raw
// from the start, so nothing written is echoed back or cooked. A pseudo-terminal holds no
// parity and hands a write over whole.
class PtySource : public LinkSource {
  public:
    LinkType type() const override { return LinkType::Pty; }
    std::string open(const OpenWait& wait) override;
    // The path the other program opens: /dev/pts/N.
    const std::string& path() const { return path_; }
    // Whether a program holds the other side open.
    bool peerOpen() const override;

  private:
    std::string path_;
};

}  // namespace kt1
