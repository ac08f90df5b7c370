// The node's console socket, the door's side: a Unix-domain socket in the
// console folder on which monitors watch the local screen and type on the
// node's keyboard. It opens once the door has named its node, and goes at
// every exit.
//
// Nothing here ever waits for a monitor. Each monitor has at most one screen
// in flight; while it is still taking one, newer screens are not queued but
// noted, and when it can take more it gets the latest whole screen. A monitor
// that hangs up or fails is dropped.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/host_part.h"
#include "host/node_socket/messages.h"
#include "pc/machine.h"

namespace host::node_socket {

class SocketServer final : public HostPart {
public:
    // report_fd: where a console that cannot be offered is explained (-1:
    // nowhere, as when standard error is the caller's line).
    SocketServer(pc::Machine& machine, std::string directory, int report_fd);
    ~SocketServer() override;
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    void add_pollfds(std::vector<pollfd>& fds) override;
    // Opens the socket once the node is known, takes new monitors and their
    // keys, and writes to each what it can take.
    void service() override;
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
    void accept_monitors();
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
    int m_report_fd;
    std::string m_path;
    int m_listen_fd = -1;
    int m_emergency_slot = -1;
    bool m_given_up = false;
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
