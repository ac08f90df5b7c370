/*
 * Carries the node's status and screen to attached monitors, and their keys back to the machine's
 * keyboard. add_pollfds() lists the descriptors and service_polled() reads the results in that
 * same order, so the list of monitors must stay as it was between the two. One round of serve()
 * opens the listener if it is time, accepts, reads and writes, then moves the keys, and last
 * closes the monitors that failed; until then a failure is just a mark on the client. Status and
 * screen wait as due marks, which fill() turns into bytes once the earlier bytes are gone.
 */
#include "host/node_socket/socket_server.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "host/descriptors.h"
#include "host/node_socket/socket_folder.h"
#include "host/signals.h"
#include "pc/clock.h"

namespace host::node_socket {

namespace {
constexpr int kBacklog = 8;
constexpr size_t kMaxPendingKeys = 64;  // beyond that a monitor's keys are dropped
constexpr uint16_t kF5 = 0x3F00;
constexpr int64_t kFarewellNs = 250'000'000;  // how long the end is offered to slow monitors
// Out of descriptors, the listener is not looked at for this long: a
// connection waiting to be taken would wake every poll at once.
constexpr int64_t kAcceptPauseNs = 500'000'000;
constexpr int kAcceptsPerService = 64;  // so that a flood of connections never holds up the door

// How many descriptors the process may have open now.
long descriptor_limit() {
    // An unlimited or unreadable limit counts as 1048576, so that accept_one() can subtract its
    // reserve from an ordinary number.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1L << 20;
    return static_cast<long>(limit.rlim_cur);
}

}  // namespace

// The effective user is taken once, here; accept_one() compares the user at the other end of a
// connection with it.
SocketServer::SocketServer(pc::Machine& machine, std::string directory, std::string place, Reporter report,
                           const pc::SteadyClock& clock)
    : m_machine(machine),
      m_directory(std::move(directory)),
      m_place(std::move(place)),
      m_report(std::move(report)),
      m_clock(clock),
      m_door_user(geteuid()) {}

SocketServer::~SocketServer() {
    close_everything();
}

// Runs twice when call_ended() comes before the destructor: the emptied list and the -1 marks
// leave the second run nothing to close. The path is unlinked only while the listener is held, so
// a socket file of another door at that path stays.
void SocketServer::close_everything() {
    for (auto& client : m_clients) ::close(client->fd);
    m_clients.clear();
    if (m_listen_fd >= 0) {
        ::close(m_listen_fd);
        m_listen_fd = -1;
        ::unlink(m_path.c_str());
    }
    forget_emergency_unlink(m_emergency_slot);
    m_emergency_slot = -1;
}

void SocketServer::report(const std::string& text) const {
    if (m_report) m_report(text);
}

void SocketServer::open_listener(int node) {
    // Stays set after a success too, so once call_ended() has closed the listener serve() does not
    // open it again.
    m_given_up = true;  // one attempt: what fails now is reported once
    m_bbs = bbs_folder(m_place, node, "/");
    std::string why;
    if (!prepare_folder(m_directory, &why)) {
        report("no console for node " + std::to_string(node) + ": " + why);
        return;
    }
    std::string path = socket_path(m_directory, m_bbs, node);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused as well, because the copy below takes its terminating
    // NUL along.
    if (path.size() >= sizeof address.sun_path) {
        report("no console for node " + std::to_string(node) + ": the path " + path + " is too long");
        return;
    }
    // bind() fails on a name that exists, so a stale socket has to go first. One that answers must
    // stay: unlinking it would cut new monitors off from the door that is serving there.
    switch (probe_socket(path)) {
        case SocketState::kLive:
            report("no console for node " + std::to_string(node) + ": another door is serving node " +
                   std::to_string(node) + " of the BBS in " + m_bbs + " on " + path);
            return;
        case SocketState::kNotASocket:
            report("no console for node " + std::to_string(node) + ": " + path +
                   " is there and is no socket");
            return;
        case SocketState::kStale: ::unlink(path.c_str()); break;  // left by a door that died
        case SocketState::kMissing: break;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        report(std::string("no console: ") + std::strerror(errno));
        return;
    }
    // The socket is made 0600 from the start, not changed after.
    mode_t previous = ::umask(0177);
    int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int bind_error = errno;
    ::umask(previous);
    if (bound != 0 || ::listen(fd, kBacklog) != 0) {
        report("no console for node " + std::to_string(node) + " on " + path + ": " +
               std::strerror(bound != 0 ? bind_error : errno));
        ::close(fd);
        // Only a bind() that succeeded made the file; after a failed one, whatever has that name
        // belongs to someone else.
        if (bound == 0) ::unlink(path.c_str());
        return;
    }
    m_listen_fd = fd;
    m_path = path;
    // m_path is set first because the pointer handed over is the member's, which outlives this
    // function, and not the local string's.
    m_emergency_slot = remember_for_emergency_unlink(m_path.c_str());
}

// The listener's entry, if there is one, comes first and the monitors follow in list order, which
// is how serve() counts through them. POLLOUT is asked for only while bytes are left over; an idle
// socket can nearly always be written, and would end every poll at once.
void SocketServer::add_pollfds(std::vector<pollfd>& fds) {
    m_listener_polled = m_listen_fd >= 0 && m_accept_paused_until == 0;
    if (m_listener_polled) fds.push_back({m_listen_fd, POLLIN, 0});
    for (auto& client : m_clients) {
        auto events = static_cast<short>(POLLIN | (client->out_start < client->out.size() ? POLLOUT : 0));
        fds.push_back({client->fd, events, 0});
    }
}

void SocketServer::service() {
    serve(nullptr);
}

void SocketServer::service_polled(std::span<const pollfd> polled) {
    serve(&polled);
}

// polled: what the poll found of the listener (when it was polled) and of
// each monitor, in order; nullptr: everything is looked at.
void SocketServer::serve(const std::span<const pollfd>* polled) {
    // A generation of 0 means that the door has not named its node yet, so the listener waits for
    // the first change. Setting the mark again on a monitor that still has it costs nothing:
    // several changes become one status message.
    uint64_t generation = m_machine.node_status_generation();
    if (generation != m_status_generation) {
        m_status_generation = generation;
        for (auto& client : m_clients) client->status_due = true;
    }
    // Once the door has named its node.
    if (m_listen_fd < 0 && !m_given_up && m_offered && generation != 0)
        open_listener(m_machine.node_status().node);
    if (m_listen_fd < 0) return;
    size_t next = 0;
    // Takes one entry of the poll's results per call, so it must be called exactly once for each
    // descriptor that was polled, in order. If the results run out, the rest count as quiet.
    auto found = [&](short events) {
        if (polled == nullptr) return true;
        if (next >= polled->size()) return false;
        return ((*polled)[next++].revents & events) != 0;
    };
    constexpr short kReadable = POLLIN | POLLHUP | POLLERR | POLLNVAL;
    // New monitors go to the end of the list, so the indexes below this count still match the
    // poll's entries; those from it on are read without asking.
    const size_t polled_clients = m_clients.size();  // those accepted now were not polled
    // When the listener was not polled, found() is not called and no entry is used up.
    // accept_monitors() still runs then, since it is what notices that the pause is over.
    if (!polled || !m_listener_polled || found(kReadable)) accept_monitors();
    for (size_t i = 0; i < m_clients.size(); ++i) {
        Client& client = *m_clients[i];
        if (i >= polled_clients || found(kReadable)) read_from(client);
        write_to(client);
    }
    // Keys go before the dead are dropped, and carry a client's id and not a pointer, so what a
    // monitor typed just before it hung up still reaches the keyboard.
    move_keys();
    drop_dead();
}

// Waiting keys alone do not make service due: with a full keyboard, 0 would have the caller come
// back at once again and again with nothing to move.
int64_t SocketServer::service_due_ns() const {
    const bool keys_fit = !m_keys.empty() && m_machine.keyboard().room() > 0;
    return keys_fit || m_machine.node_status_generation() != m_status_generation ? 0 : kNotDue;
}

// A monitor still taking earlier bytes keeps the mark, and write_to() builds its screen when those
// are gone. Ten changes in that time cost it one screen, the last.
void SocketServer::publish_screen() {
    for (auto& client : m_clients) {
        client->screen_due = true;
        write_to(*client);
    }
    drop_dead();
}

void SocketServer::accept_monitors() {
    if (m_accept_paused_until != 0) {
        if (m_clock.now_ns() < m_accept_paused_until) return;
        m_accept_paused_until = 0;
    }
    // Connections beyond the 64 stay in the kernel's queue, and the next poll reports the listener
    // readable again.
    for (int taken = 0; taken < kAcceptsPerService && accept_one(); ++taken) {
    }
}

// False when nobody else is knocking, or nothing more can be taken now.
bool SocketServer::accept_one() {
    const std::string node = "node " + std::to_string(m_machine.node_status().node);
    int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        // Neither error says anything about the next connection in the queue, so the loop goes on.
        if (errno == EINTR || errno == ECONNABORTED) return true;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            int error = errno;
            m_accept_paused_until = m_clock.now_ns() + kAcceptPauseNs;
            // Told once per shortage: the mark is cleared when a monitor is next taken, not when
            // the pause ends, or the sysop would get this line every half second.
            if (!m_told_short)
                report(node + ": a monitor cannot be let in: " + std::strerror(error) +
                       "; the caller is served on");
            m_told_short = true;
        }
        return false;  // EAGAIN: nobody else is knocking
    }
    std::optional<uid_t> peer = peer_user(fd);
    if (!peer || !peer_may_attach(*peer, m_door_user)) {
        // Another user learns nothing of the node, not even its status.
        std::string refusal =
            encode(MessageType::kRefused, node + " is watched only by the user who runs its door (uid " +
                                              std::to_string(m_door_user) + ")");
        // One try that does not wait. A peer that cannot take it goes without the reason, and the
        // door is not held up.
        ssize_t ignored = ::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)ignored;
        ::close(fd);
        return true;
    }
    if (m_clients.size() >= kMaxMonitors) {
        turn_away(fd, node + " has " + std::to_string(kMaxMonitors) +
                          " monitors watching, as many as a door serves; detach one first");
        return true;
    }
    const long limit = descriptor_limit();
    // The kernel hands out the lowest free number, so a high one means that those below are in
    // use. With a limit of 1024 the bound is 1008: descriptor 1007 is served, 1008 is turned away.
    if (fd >= limit - kReservedDescriptors) {
        if (!m_told_short)
            report(node + ": a monitor was turned away: the door keeps its last " +
                   std::to_string(kReservedDescriptors) + " descriptors (of " + std::to_string(limit) +
                   ", ulimit -n) for its files; the caller is served on");
        m_told_short = true;
        turn_away(fd, node + " cannot take a monitor now: the door keeps its last descriptors (of " +
                          std::to_string(limit) + ") for the caller's files");
        return true;
    }
    m_told_short = false;
    auto client = std::make_unique<Client>();
    client->fd = fd;
    // Ids start at 1 and are not used again, so 0 can stand for nobody in m_f5_client and
    // m_shell_client, and an id kept from a monitor that left cannot match a newer one.
    client->id = m_next_id++;
    m_clients.push_back(std::move(client));
    // A new client starts with both marks set, so this first write offers it the status and then
    // the whole screen without waiting for a change.
    write_to(*m_clients.back());
    return true;
}

// The node's status, so that a list of the nodes still shows this one, and
// why this monitor is not served; then the connection goes.
void SocketServer::turn_away(int fd, const std::string& why) {
    std::string bytes = status_message() + encode(MessageType::kRefused, why);
    ssize_t ignored = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
    ::close(fd);
}

void SocketServer::read_from(Client& client) {
    char bytes[4096];
    for (;;) {
        ssize_t n = ::recv(client.fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0) {
            client.reader.feed(bytes, static_cast<size_t>(n));
            continue;
        }
        // 0 is the other end hanging up. The mark does not stop the messages already received from
        // being handled below, so a kShellDone sent just before the hang-up still gives its own
        // status and not the -1 of drop_dead().
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) client.dead = true;
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    while (auto message = client.reader.next()) handle(client, *message);
    if (client.reader.broken()) client.dead = true;
}

void SocketServer::handle(Client& client, const Message& message) {
    switch (message.type) {
        case MessageType::kKeys:
            // A key is two bytes, the low one first: 0x00 0x3F makes 0x3F00, which is kF5. An odd
            // byte at the end is ignored. The limit on waiting keys is shared by all monitors.
            for (size_t i = 0; i + 1 < message.body.size(); i += 2) {
                if (m_keys.size() >= kMaxPendingKeys) break;
                auto word = static_cast<uint16_t>(static_cast<uint8_t>(message.body[i]) |
                                                  (static_cast<uint8_t>(message.body[i + 1]) << 8));
                m_keys.push_back({word, client.id});
            }
            break;
        case MessageType::kShellDone:
            // Only the monitor that was asked can end the shell, and only once; a later or a stray
            // message leaves the status as it is. A body that is no number counts as -1.
            if (client.id == m_shell_client && !m_shell_done) {
                m_shell_status = decode_int(message.body).value_or(-1);
                m_shell_done = true;
            }
            break;
        default: break;  // nothing else is a monitor's to send
    }
}

std::string SocketServer::status_message() const {
    const NodeStatusRecord& record = m_machine.node_status();
    NodeStatus status;
    status.node = record.node;
    status.pid = static_cast<int>(getpid());
    status.minutes_online = record.minutes_online;
    status.minutes_left = record.minutes_left;
    status.caller = record.caller;
    status.activity = record.activity;
    status.bbs = m_bbs;
    return encode(MessageType::kStatus, encode_status(status));
}

// Status and screen are built only when everything before them has gone,
// so they are always the latest.
void SocketServer::fill(Client& client) {
    // Bytes partly sent are left alone, so a message is never cut off or replaced halfway. The
    // status goes in before the screen when both are due.
    if (client.out_start < client.out.size()) return;
    client.out.clear();
    client.out_start = 0;
    if (client.status_due) {
        client.out += status_message();
        client.status_due = false;
    }
    if (client.screen_due) {
        client.out += encode(MessageType::kScreen, encode_screen(m_machine.screen()));
        client.screen_due = false;
    }
}

void SocketServer::write_to(Client& client) {
    if (client.dead) return;
    fill(client);
    while (client.out_start < client.out.size()) {
        ssize_t n = ::send(client.fd, client.out.data() + client.out_start,
                           client.out.size() - client.out_start, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            client.out_start += static_cast<size_t>(n);
            // Something may have come due while the old bytes were on their way. fill() clears the
            // marks it serves, so the loop ends when it adds nothing.
            if (client.out_start == client.out.size()) fill(client);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the rest when it can take it
        client.dead = true;
        return;
    }
}

void SocketServer::move_keys() {
    pc::Keyboard& keyboard = m_machine.keyboard();
    while (!m_keys.empty() && keyboard.room() > 0) {
        PendingKey key = m_keys.front();
        m_keys.pop_front();
        keyboard.push(key.word);
        // Noted when the key reaches the keyboard and not when it arrives from the monitor, so
        // that it goes with the F5 the door is about to read.
        if (key.word == kF5) m_f5_client = key.client;
    }
}

void SocketServer::drop_dead() {
    auto gone = [](const std::unique_ptr<Client>& client) { return client->dead; };
    for (auto& client : m_clients) {
        if (!client->dead) continue;
        ::close(client->fd);
        // The monitor running the shell has gone without saying how it ended; without this,
        // shell_ended() would stay false for good.
        if (client->id == m_shell_client && !m_shell_done) {
            m_shell_status = -1;
            m_shell_done = true;
        }
    }
    m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(), gone), m_clients.end());
}

// A monitor marked dead counts as gone even before drop_dead() has removed it.
SocketServer::Client* SocketServer::client_by_id(int id) {
    for (auto& client : m_clients)
        if (client->id == id && !client->dead) return client.get();
    return nullptr;
}

const SocketServer::Client* SocketServer::client_by_id(int id) const {
    for (const auto& client : m_clients)
        if (client->id == id && !client->dead) return client.get();
    return nullptr;
}

bool SocketServer::shell_requested() const {
    return m_f5_client != 0 && client_by_id(m_f5_client) != nullptr;
}

bool SocketServer::start_shell(const std::string& directory) {
    Client* client = client_by_id(m_f5_client);
    // The request is used up whether or not its monitor is still there, so one F5 starts at most
    // one shell.
    m_f5_client = 0;
    if (!client) return false;
    m_shell_client = client->id;
    m_shell_done = false;
    m_shell_status = -1;
    // Behind whatever is on its way, so the monitor has the screen first.
    if (client->out_start >= client->out.size()) fill(*client);
    client->out += encode(MessageType::kRunShell, directory);
    write_to(*client);
    // May find this very monitor dead if the write failed. The result is still true, and
    // shell_ended() then reports -1 at once; this is why the shell's fields are reset before the
    // write.
    drop_dead();
    return true;
}

bool SocketServer::shell_ended(int* status) const {
    // *status is left untouched while the shell runs. The end is not used up by asking: the same
    // answer comes until the next start_shell().
    if (!m_shell_done) return false;
    *status = m_shell_status;
    return true;
}

void SocketServer::call_ended(int exit_code, const std::string& how) {
    std::string farewell = encode(MessageType::kCallEnded, encode_call_end({exit_code, how}));
    for (auto& client : m_clients) {
        client->screen_due = true;
        fill(*client);  // the last screen, unless one is still on its way
        if (client->screen_due)
            client->out += encode(MessageType::kScreen, encode_screen(m_machine.screen()));
        client->screen_due = false;
        client->out += farewell;
        write_to(*client);
    }
    // A monitor that is slow to take it gets a moment, never more: a real
    // wait on the sockets, in real time.
    int64_t give_up = pc::monotonic_ns() + kFarewellNs;
    for (;;) {
        // Monitors that failed go first, so that the wait is for those that can still take bytes.
        // It ends early once nobody has bytes left.
        drop_dead();
        std::vector<pollfd> fds;
        for (auto& client : m_clients)
            if (client->out_start < client->out.size()) fds.push_back({client->fd, POLLOUT, 0});
        // The wait is rounded up to whole milliseconds: with 400000 ns left poll() gets 1 and not
        // 0, which would make the loop spin.
        int64_t left = give_up - pc::monotonic_ns();
        if (fds.empty() || left <= 0) break;
        ::poll(fds.data(), fds.size(), static_cast<int>(left / 1'000'000) + 1);
        for (auto& client : m_clients) write_to(*client);
    }
    close_everything();
}

}  // namespace host::node_socket
