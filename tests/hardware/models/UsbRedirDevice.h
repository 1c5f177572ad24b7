#pragma once

#include <usbredirparser.h>

#include <deque>
#include <functional>
#include <memory>

#include "tests/hardware/models/ChipModel.h"

// The host side of QEMU's usb-redir device: one model chip, offered over a socket that QEMU
// listens on. Bulk OUT is acknowledged once the chip's FIFO has room; a bulk IN request waits
// until the chip has something to send.
class UsbRedirDevice {
  public:
    UsbRedirDevice(int socket, ChipModel chip);
    ~UsbRedirDevice();
    UsbRedirDevice(const UsbRedirDevice&) = delete;
    UsbRedirDevice& operator=(const UsbRedirDevice&) = delete;

    // Reads what QEMU sent and handles it; false once the connection is gone.
    bool readAndHandle();
    // Acknowledges the bulk OUT packets the FIFO now has room for, and writes what is queued.
    void flush();
    // How long the oldest held bulk OUT packet may still wait, if one does.
    std::optional<Clock::time_point> nextWake() const;

    void sendToHost(const Bytes& bytes);
    void unplug();
    bool unplugged() const { return unplugged_; }

    // Called for each request, with its answer; and for each byte the FIFO takes.
    std::function<void(const Setup&, const std::optional<Bytes>&)> onRequest;
    std::function<void(const Bytes&)> onBulkOut;
    Wire* wire = nullptr;
    LineState* line = nullptr;

  private:
    struct HeldOut {
        std::uint64_t id;
        usb_redir_bulk_packet_header header;
        Bytes data;
    };
    struct HeldIn {
        std::uint64_t id;
        usb_redir_bulk_packet_header header;
    };

    static UsbRedirDevice& self(void* priv) { return *static_cast<UsbRedirDevice*>(priv); }
    void announce();
    void control(std::uint64_t id, usb_redir_control_packet_header& header, const Bytes& data);
    void bulk(std::uint64_t id, usb_redir_bulk_packet_header& header, Bytes data);
    void cancel(std::uint64_t id);
    void installCallbacks();

    int socket_;
    ChipModel chip_;
    usbredirparser* parser_;
    std::deque<HeldOut> heldOut_;
    std::deque<HeldIn> heldIn_;
    Bytes toHost_;
    bool unplugged_ = false;
};
