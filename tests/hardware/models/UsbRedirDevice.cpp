/*
 * Plays the device side of a usbredir connection on the socket, with usbredirparser doing the
 * framing. Parser callbacks route each control packet through standardAnswer and then the chip's
 * handler, and hold bulk packets in two queues. OUT packets are completed only when the Wire has
 * room, and IN packets only once sendToHost has given bytes. Every path that can queue output ends
 * in flush, which also writes the parser's buffer to the socket. wire is dereferenced only while
 * OUT packets are held, so it must be set before the first bulk packet arrives.
 */
#include "tests/hardware/models/UsbRedirDevice.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

// usbredir puts IN endpoints at index 16 and up: 0x81 gives 17, 0x02 gives 2, 0x80 gives 16.
std::size_t endpointIndex(std::uint8_t address) {
    return ((address & 0x80U) >> 3U) | (address & 0x0FU);
}

// Bits 16 to 31 come from length_high: a length of 0x0002 with a length_high of 0x0001 gives
// 0x10002.
std::uint32_t bulkLength(const usb_redir_bulk_packet_header& header) {
    return header.length | std::uint32_t{header.length_high} << 16U;
}

void setBulkLength(usb_redir_bulk_packet_header& header, std::uint32_t length) {
    header.length = static_cast<std::uint16_t>(length & 0xFFFFU);
    header.length_high = static_cast<std::uint16_t>(length >> 16U);
}

// Copies the packet's data and then frees the parser's buffer, so the handlers own their bytes. A
// negative length gives an empty copy.
Bytes take(usbredirparser* parser, std::uint8_t* data, int length) {
    Bytes bytes(data, data + std::max(length, 0));
    if (data != nullptr) {
        usbredirparser_free_packet_data(parser, data);
    }
    return bytes;
}

}  // namespace

UsbRedirDevice::UsbRedirDevice(int socket, ChipModel chip)
    : socket_(socket), chip_(std::move(chip)), parser_(usbredirparser_create()) {
    // Callbacks go in before usbredirparser_init, and the flush at the end sends whatever the
    // parser has queued by then.
    installCallbacks();
    std::uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
    // What QEMU needs to hear to take the device: packet sizes with the endpoint list, bulk
    // lengths past 64 KiB, 64-bit packet ids, and the device's version at connect.
    for (const int cap : {usb_redir_cap_ep_info_max_packet_size, usb_redir_cap_32bits_bulk_length,
                          usb_redir_cap_64bits_ids, usb_redir_cap_connect_device_version}) {
        usbredirparser_caps_set_cap(caps, cap);
    }
    usbredirparser_init(parser_, "varnok chip model", caps, USB_REDIR_CAPS_SIZE,
                        usbredirparser_fl_usb_host);
    flush();
}

UsbRedirDevice::~UsbRedirDevice() {
    usbredirparser_destroy(parser_);
}

void UsbRedirDevice::installCallbacks() {
    // The callbacks are captureless lambdas, so each one finds this object again through priv.
    parser_->priv = this;
    parser_->log_func = [](void*, int level, const char* message) {
        // Lower levels are more severe, so only warnings and errors reach stderr.
        if (level <= usbredirparser_warning) {
            (void)std::fprintf(stderr, "usbredir: %s\n", message);
        }
    };
    // The receive is non-blocking: no data yet returns 0, while a closed peer or any other error
    // returns -1, which readAndHandle turns into false.
    parser_->read_func = [](void* priv, std::uint8_t* data, int count) -> int {
        const ssize_t got =
            ::recv(self(priv).socket_, data, static_cast<std::size_t>(count), MSG_DONTWAIT);
        if (got < 0) {
            return errno == EAGAIN ? 0 : -1;
        }
        return got == 0 ? -1 : static_cast<int>(got);
    };
    // MSG_NOSIGNAL makes a write to a closed socket an error instead of SIGPIPE. EAGAIN returns 0,
    // so the parser keeps the bytes.
    parser_->write_func = [](void* priv, std::uint8_t* data, int count) -> int {
        const ssize_t sent =
            ::send(self(priv).socket_, data, static_cast<std::size_t>(count), MSG_NOSIGNAL);
        return sent < 0 ? (errno == EAGAIN ? 0 : -1) : static_cast<int>(sent);
    };
    parser_->hello_func = [](void* priv, usb_redir_hello_header*) { self(priv).announce(); };
    parser_->reset_func = [](void*) {};
    // Any configuration is accepted and echoed; get always answers 1, the only configuration the
    // descriptors list.
    parser_->set_configuration_func = [](void* priv, std::uint64_t id,
                                         usb_redir_set_configuration_header* h) {
        usb_redir_configuration_status_header status{usb_redir_success, h->configuration};
        usbredirparser_send_configuration_status(self(priv).parser_, id, &status);
    };
    parser_->get_configuration_func = [](void* priv, std::uint64_t id) {
        usb_redir_configuration_status_header status{usb_redir_success, 1};
        usbredirparser_send_configuration_status(self(priv).parser_, id, &status);
    };
    // Alternate settings are accepted as asked; get always reports setting 0.
    parser_->set_alt_setting_func = [](void* priv, std::uint64_t id,
                                       usb_redir_set_alt_setting_header* h) {
        usb_redir_alt_setting_status_header status{usb_redir_success, h->interface, h->alt};
        usbredirparser_send_alt_setting_status(self(priv).parser_, id, &status);
    };
    parser_->get_alt_setting_func = [](void* priv, std::uint64_t id,
                                       usb_redir_get_alt_setting_header* h) {
        usb_redir_alt_setting_status_header status{usb_redir_success, h->interface, 0};
        usbredirparser_send_alt_setting_status(self(priv).parser_, id, &status);
    };
    // Nothing changes on the modem lines, so the interrupt endpoint stays silent.
    parser_->start_interrupt_receiving_func = [](void* priv, std::uint64_t id,
                                                 usb_redir_start_interrupt_receiving_header* h) {
        usb_redir_interrupt_receiving_status_header status{usb_redir_success, h->endpoint};
        usbredirparser_send_interrupt_receiving_status(self(priv).parser_, id, &status);
    };
    parser_->stop_interrupt_receiving_func = [](void* priv, std::uint64_t id,
                                                usb_redir_stop_interrupt_receiving_header* h) {
        usb_redir_interrupt_receiving_status_header status{usb_redir_success, h->endpoint};
        usbredirparser_send_interrupt_receiving_status(self(priv).parser_, id, &status);
    };
    parser_->control_packet_func =
        [](void* priv, std::uint64_t id, usb_redir_control_packet_header* h, std::uint8_t* data,
           int length) { self(priv).control(id, *h, take(self(priv).parser_, data, length)); };
    parser_->bulk_packet_func = [](void* priv, std::uint64_t id, usb_redir_bulk_packet_header* h,
                                   std::uint8_t* data, int length) {
        self(priv).bulk(id, *h, take(self(priv).parser_, data, length));
    };
    parser_->cancel_data_packet_func = [](void* priv, std::uint64_t id) { self(priv).cancel(id); };
}

// Interfaces and endpoints first: QEMU refuses a device whose interfaces it has not heard of.
void UsbRedirDevice::announce() {
    const DeviceShape& shape = chip_.shape;
    usb_redir_interface_info_header interfaces{};
    // One interface of class 0xFF, matching configurationDescriptor.
    interfaces.interface_count = 1;
    interfaces.interface_class[0] = 0xFF;
    usbredirparser_send_interface_info(parser_, &interfaces);

    usb_redir_ep_info_header endpoints{};
    // Every endpoint starts out invalid, so only those listed below exist.
    std::fill(std::begin(endpoints.type), std::end(endpoints.type), usb_redir_type_invalid);
    for (const std::uint8_t control : {0x00, 0x80}) {
        endpoints.type[endpointIndex(control)] = usb_redir_type_control;
        endpoints.max_packet_size[endpointIndex(control)] = shape.maxPacketSize0;
    }
    for (const Endpoint& endpoint : shape.endpoints) {
        const std::size_t index = endpointIndex(endpoint.address);
        // Endpoint type 3 is sent as interrupt and any other type as bulk.
        endpoints.type[index] = endpoint.type == 3 ? usb_redir_type_interrupt : usb_redir_type_bulk;
        endpoints.interval[index] = endpoint.interval;
        endpoints.max_packet_size[index] = endpoint.maxPacketSize;
    }
    usbredirparser_send_ep_info(parser_, &endpoints);

    usb_redir_device_connect_header device{};
    device.speed = usb_redir_speed_full;
    device.vendor_id = shape.vendorId;
    device.product_id = shape.productId;
    device.device_version_bcd = shape.bcdDevice;
    usbredirparser_send_device_connect(parser_, &device);
}

// A control IN answer's header length is its data's length, or QEMU drops it.
void UsbRedirDevice::control(std::uint64_t id, usb_redir_control_packet_header& header,
                             const Bytes& data) {
    const Setup setup{header.requesttype, header.request, header.value, header.index,
                      header.length};
    // Standard requests come first, and only what standardAnswer refuses reaches the chip's
    // handler.
    std::optional<Bytes> answer = standardAnswer(chip_.shape, setup);
    if (!answer) {
        answer = chip_.handle(setup, data);
    }
    // onRequest sees every request, stalled ones included, before the answer goes out.
    if (onRequest) {
        onRequest(setup, answer);
    }
    const bool in = (header.endpoint & 0x80U) != 0;
    header.status = answer ? usb_redir_success : usb_redir_stall;
    // A stall carries length 0, an IN answer its own size, and an OUT answer the host's length: a
    // 255-byte device descriptor request answers with 18.
    header.length = !answer ? 0 : in ? static_cast<std::uint16_t>(answer->size()) : header.length;
    if (in && answer && !answer->empty()) {
        usbredirparser_send_control_packet(parser_, id, &header, answer->data(),
                                           static_cast<int>(answer->size()));
    } else {
        usbredirparser_send_control_packet(parser_, id, &header, nullptr, 0);
    }
}

// IN requests wait for bytes from sendToHost and OUT packets wait for FIFO room; flush serves
// either one at once if it can.
void UsbRedirDevice::bulk(std::uint64_t id, usb_redir_bulk_packet_header& header, Bytes data) {
    if ((header.endpoint & 0x80U) != 0) {
        heldIn_.push_back({id, header});
    } else {
        heldOut_.push_back({id, header, std::move(data)});
    }
    flush();
}

// The id is looked up in both queues, and each match is answered as cancelled with length 0 and
// dropped.
void UsbRedirDevice::cancel(std::uint64_t id) {
    const auto in =
        std::find_if(heldIn_.begin(), heldIn_.end(), [id](const HeldIn& h) { return h.id == id; });
    if (in != heldIn_.end()) {
        in->header.status = usb_redir_cancelled;
        setBulkLength(in->header, 0);
        usbredirparser_send_bulk_packet(parser_, id, &in->header, nullptr, 0);
        heldIn_.erase(in);
    }
    const auto out = std::find_if(heldOut_.begin(), heldOut_.end(),
                                  [id](const HeldOut& h) { return h.id == id; });
    if (out != heldOut_.end()) {
        out->header.status = usb_redir_cancelled;
        setBulkLength(out->header, 0);
        usbredirparser_send_bulk_packet(parser_, id, &out->header, nullptr, 0);
        heldOut_.erase(out);
    }
    flush();
}

// Flushing after the read sends the answers the callbacks queued. Only an I/O error gives false,
// so other read results keep the loop going.
bool UsbRedirDevice::readAndHandle() {
    const int result = usbredirparser_do_read(parser_);
    flush();
    return result != usbredirparser_read_io_error;
}

void UsbRedirDevice::flush() {
    // OUT packets leave in order while the chip is plugged and the whole packet fits: with a
    // 32-byte FIFO holding 20 bytes, a 16-byte packet waits until 4 have gone.
    while (!unplugged_ && !heldOut_.empty() &&
           wire->fits(heldOut_.front().data.size(), Clock::now())) {
        HeldOut packet = std::move(heldOut_.front());
        heldOut_.pop_front();
        packet.header.status = usb_redir_success;
        // The packet is acknowledged before onBulkOut times its bytes; the header keeps the host's
        // length and no data goes back.
        usbredirparser_send_bulk_packet(parser_, packet.id, &packet.header, nullptr, 0);
        if (onBulkOut) {
            onBulkOut(packet.data);
        }
    }
    // Each IN request takes at most its own length from toHost_: 100 pending bytes fill a 64-byte
    // request and leave 36 for the next one.
    while (!toHost_.empty() && !heldIn_.empty()) {
        HeldIn request = heldIn_.front();
        heldIn_.pop_front();
        const std::size_t count = std::min<std::size_t>(toHost_.size(), bulkLength(request.header));
        request.header.status = usb_redir_success;
        setBulkLength(request.header, static_cast<std::uint32_t>(count));
        usbredirparser_send_bulk_packet(parser_, request.id, &request.header, toHost_.data(),
                                        static_cast<int>(count));
        toHost_.erase(toHost_.begin(), toHost_.begin() + static_cast<std::ptrdiff_t>(count));
    }
    // Writes until the parser's buffer is empty or do_write reports failure.
    while (usbredirparser_has_data_to_write(parser_) > 0) {
        if (usbredirparser_do_write(parser_) != 0) {
            break;
        }
    }
}

std::optional<Clock::time_point> UsbRedirDevice::nextWake() const {
    // Only held OUT packets need a wake-up, and the oldest byte's end is the first moment fits can
    // change.
    return heldOut_.empty() ? std::nullopt : wire->nextEnd();
}

void UsbRedirDevice::sendToHost(const Bytes& bytes) {
    // The bytes wait in toHost_ until the host has an IN request held.
    toHost_.insert(toHost_.end(), bytes.begin(), bytes.end());
    flush();
}

void UsbRedirDevice::unplug() {
    // From here on flush completes no OUT packet, though held IN requests can still take toHost_
    // bytes.
    unplugged_ = true;
    usbredirparser_send_device_disconnect(parser_);
    flush();
}
