// The node's monitor socket, the door's side: a Unix-domain socket in the
// socket folder (--console-dir) on which monitors watch the local screen and type on the
// node's keyboard. It opens once the door has named its node, and goes at
// every exit.
//
// Nothing here ever waits for a monitor. Each monitor has at most one screen
// in flight; while it is still taking one, newer screens are not queued but
// noted, and when it can take more it gets the latest whole screen. A monitor
// that hangs up or fails is dropped. At most kMaxMonitors watch at once, and
// none takes one of the last kReservedDescriptors descriptors, which stay
// the door's for its files: a monitor beyond either is sent the node's
// status and why it is turned away, and closed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host_part.h"
#include "host/node_socket/messages.h"
#include "pc/machine.h"

namespace host::node_socket {

class SocketServer final : public HostPart {
public:
    // Tells the sysop of a socket that cannot be offered, or of monitors
    // the door cannot serve: one line, without "quillo: " before it.
    using Reporter = std::function<void(const std::string& text)>;
    static constexpr size_t kMaxMonitors = 8;
    // DOS's 15 file handles and the sysop's log.
    static constexpr int kReservedDescriptors = 16;

    // directory: the socket folder. place: the drop-file folder or the
    // door's own, an absolute path, whose BBS folder (bbs_folder()) with the
    // node number names the socket. clock: what the listener's rest is
    // measured on.
    SocketServer(pc::Machine& machine, std::string directory, std::string place, Reporter report,
                 const pc::SteadyClock& clock = pc::real_steady_clock());
    ~SocketServer() override;
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // Offered from the start unless held back; a socket held back (there is
    // a local screen) opens when offer() is called (it cannot be drawn), and
    // then stays.
    void hold_back() { m_offered = false; }
    void offer() { m_offered = true; }
    bool offered() const { return m_offered; }

    void add_pollfds(std::vector<pollfd>& fds) override;
    // Opens the socket once the node is known, takes new monitors and their
    // keys, and writes to each what it can take.
    void service() override;
    // The same, accepting only when a monitor knocks and reading only the
    // monitors that sent something: a key the caller types costs the
    // monitor socket no system call.
    void service_polled(std::span<const pollfd> polled) override;
    void flush() override {}
    // At once while monitors' keys wait for room the keyboard has again, or
    // the door's status has changed since it was last sent.
    int64_t service_due_ns() const override;

    // The screen has changed: every monitor is to get it.
    void publish_screen();

    // F5 came from a monitor that is still attached: its sysop's shell runs
    // there. start_shell() asks it to; shell_ended() says when it is over
    // (the status is -1 when the monitor went away meanwhile).
    bool shell_requested() const;
    bool start_shell(const std::string& directory);
    bool shell_ended(int* status) const;

    // The door is leaving: monitors get the last screen and how the call
    // ended, for at most a moment, and the socket goes.
    void call_ended(int exit_code, const std::string& how);

    bool listening() const { return m_listen_fd >= 0; }
    const std::string& path() const { return m_path; }
    const std::string& bbs() const { return m_bbs; }
    size_t monitors() const { return m_clients.size(); }

private:
    struct Client {
        int fd = -1;
        int id = 0;
        std::string out;  // bytes not yet taken
        size_t out_start = 0;
        MessageReader reader;
        bool status_due = true;
        bool screen_due = true;
        bool dead = false;
    };

    void open_listener(int node);
    void serve(const std::span<const pollfd>* polled);
    void accept_monitors();
    bool accept_one();
    void turn_away(int fd, const std::string& why);
    std::string status_message() const;
    void read_from(Client& client);
    void handle(Client& client, const Message& message);
    void write_to(Client& client);
    void fill(Client& client);
    void move_keys();
    void drop_dead();
    void report(const std::string& text) const;
    Client* client_by_id(int id);
    const Client* client_by_id(int id) const;
    void close_everything();

    pc::Machine& m_machine;
    std::string m_directory;
    std::string m_place;
    Reporter m_report;
    const pc::SteadyClock& m_clock;
    std::string m_bbs;
    std::string m_path;
    int m_listen_fd = -1;
    int m_emergency_slot = -1;
    bool m_offered = true;
    bool m_given_up = false;
    bool m_listener_polled = false;     // add_pollfds() put the listener first
    int64_t m_accept_paused_until = 0;  // out of descriptors: the listener rests till then
    bool m_told_short = false;          // the sysop knows monitors are being turned away
    uid_t m_door_user;
    uint64_t m_status_generation = 0;
    std::vector<std::unique_ptr<Client>> m_clients;
    int m_next_id = 1;
    struct PendingKey {
        uint16_t word;
        int client;
    };
    std::deque<PendingKey> m_keys;
    int m_f5_client = 0;  // who typed the last F5 that reached the keyboard
    int m_shell_client = 0;
    bool m_shell_done = false;
    int m_shell_status = -1;
};

}  // namespace host::node_socket
