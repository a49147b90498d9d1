// The serial link with a tap: forwards everything between the UART model
// and the host device unchanged and tells the observers on the way.
#include <memory>
#include <utility>

#include "pc/host/line_observer.h"

namespace pc::host {

namespace {

// Stands in for the device towards the UART model and for the model towards the device, so one
// object sees both directions. An event that observers can hear goes to them first, in list order,
// and is then passed on; output_full(), receive_room() and output_ready() are passed through
// without a report.
class ObservedLink final : public SerialLink, public SerialReceiver {
public:
    ObservedLink(std::unique_ptr<SerialLink> inner, const std::vector<LineObserver*>& observers)
        : inner_(std::move(inner)), observers_(observers) {
        // From here the inner link may call back into this object; both members are already
        // initialised by then.
        inner_->connect(this);
    }

    // Towards the device.
    void write_byte(std::uint8_t byte) override {
        // Reported before the write, so an answer arriving from within write_byte() still comes
        // after its cause.
        for (auto* o : observers_) o->sent(byte);
        inner_->write_byte(byte);
    }
    bool output_full() const override { return inner_->output_full(); }
    void set_line(const LineSettings& settings) override {
        for (auto* o : observers_) o->line_set(settings);
        inner_->set_line(settings);
    }
    void set_modem_lines(bool dtr, bool rts) override {
        for (auto* o : observers_) o->modem_set(dtr, rts);
        inner_->set_modem_lines(dtr, rts);
    }

    // Towards the UART model.
    void receive(std::span<const std::uint8_t> bytes) override {
        for (auto* o : observers_) o->received(bytes);
        if (receiver_ != nullptr) receiver_->receive(bytes);
    }
    void receive_error(LineError error, std::uint8_t byte) override {
        for (auto* o : observers_) o->received_error(error, byte);
        if (receiver_ != nullptr) receiver_->receive_error(error, byte);
    }
    // With no receiver connected, 256 bytes of room are reported; receive() then gives what
    // arrives to the observers alone.
    std::size_t receive_room() const override { return receiver_ != nullptr ? receiver_->receive_room() : 256; }
    void output_ready() override {
        if (receiver_ != nullptr) receiver_->output_ready();
    }
    void link_lost() override {
        for (auto* o : observers_) o->lost();
        if (receiver_ != nullptr) receiver_->link_lost();
    }

private:
    std::unique_ptr<SerialLink> inner_;
    // Not owned: the observers must outlive the opener and its links.
    std::vector<LineObserver*> observers_;
};

}  // namespace

SerialOpener observed_opener(SerialOpener inner, std::vector<LineObserver*> observers,
                             std::string (*device_of)(int com_number)) {
    if (observers.empty()) return inner;
    return [inner = std::move(inner), observers = std::move(observers),
            device_of](int com_number) -> std::unique_ptr<SerialLink> {
        auto link = inner(com_number);
        const std::string device = device_of(com_number);
        // Runs before the ObservedLink exists, so opened() precedes any event the link reports. A
        // failed open yields not_opened() and a null link.
        for (auto* o : observers) {
            if (link) {
                o->opened(com_number, device);
            } else {
                o->not_opened(com_number, device);
            }
        }
        if (!link) return nullptr;
        return std::make_unique<ObservedLink>(std::move(link), observers);
    };
}

}  // namespace pc::host
