// One GET request of the libcurl backend. It runs on the caller's thread
// through its slot's multi handle, so the body is pulled chunk by chunk: the
// write callback parks at most one bounded buffer and pauses the transfer while
// the caller has not read it.

#include "net/http_request_curl.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Body bytes parked for the caller before the transfer is paused.
constexpr std::size_t kPendingLimit = 2 * 65536;
// Longest single wait in drive(). Socket activity ends a wait sooner; this bound only makes the
// loop look again when nothing happens.
constexpr std::chrono::milliseconds kIdlePoll{1000};

// The casts matter: tolower is undefined for negative values, which a plain char above 127 can be.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Returns a view into the same characters, so the result lives only as long as the text passed in.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // Line ends are cut here as well, which turns the "\r\n" that closes a header block into an
    // empty view for onHeaderLine().
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// Turns curl's callbacks into calls that can be made one after another: sendRequest(),
// receiveResponse(), then reads until zero bytes come back. Each of them runs drive() until its
// own condition holds, and the callbacks set the flags and fill pending_ meanwhile. All of it
// happens on the calling thread, so the members need no lock. curl holds a pointer to this object,
// hence no copies.
class CurlRequest final : public HttpBackendRequest {
public:
    CurlRequest(std::shared_ptr<CurlConnectionPool> pool, std::unique_ptr<CurlSlot> slot, std::string url)
        : pool_(std::move(pool)),
          slot_(std::move(slot)),
          url_(std::move(url)) {
        // Room for the full limit up front, so parking chunks within it never reallocates.
        pending_.reserve(kPendingLimit);
    }

    // The easy handle must leave the multi handle before the slot goes back: the next request adds
    // it again, and its callbacks still point at this object.
    ~CurlRequest() override {
        // Removing an unfinished transfer closes its connection; a finished one
        // stays in the slot's cache for the next request.
        if (added_) curl_multi_remove_handle(slot_->multi, slot_->easy);
        pool_->release(std::move(slot_));
    }

    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    // An open-ended range: offset 1000 gives "1000-", from byte 1000 to the end. It has to be set
    // before sendRequest(), which hands it to curl.
    void requestFrom(std::uint64_t offset) override { range_ = std::to_string(offset) + "-"; }

    bool sendRequest(std::uint32_t& error) override {
        CURL* easy = slot_->easy;
        curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
        // The slot's handle keeps its options from one request to the next.
        curl_easy_setopt(easy, CURLOPT_RANGE, range_.empty() ? nullptr : range_.c_str());
        // Set for each request because a reused handle would still carry the previous request's
        // pointer as callback data.
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlRequest::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlRequest::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlRequest::onRequestGoingOut);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
        if (curl_multi_add_handle(slot_->multi, easy) != CURLM_OK) {
            error = curlErrorCode(CURLE_FAILED_INIT);
            return false;
        }
        added_ = true;
        // Returns as soon as the request goes out, without waiting for an answer.
        drive([&] { return requestSent_ || headersDone_; });
        // Only a failure before the request went out is reported here. A later one stays in
        // result_ and is returned by receiveResponse().
        if (done_ && !requestSent_ && result_ != CURLE_OK) {
            error = curlErrorCode(result_);
            return false;
        }
        return true;
    }

    bool receiveResponse(std::uint32_t& error) override {
        drive([&] { return headersDone_; });
        // Headers that arrived count even if the transfer has failed since; that error comes up
        // when the body is read.
        if (headersDone_) return true;
        if (result_ != CURLE_OK) {
            error = curlErrorCode(result_);
            return false;
        }
        markFinalHeaders();  // a transfer that ended cleanly had its final headers
        return true;
    }

    int statusCode() const override { return status_; }

    std::string contentRange() const override { return contentRange_; }

    std::optional<std::uint64_t> contentLength() const override {
        curl_off_t length = -1;
        // curl reports -1 when the server announced no length.
        if (curl_easy_getinfo(slot_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(length);
    }

    bool queryDataAvailable(std::size_t& count, std::uint32_t& error) override {
        drive([&] { return unread() > 0; });
        count = unread();
        // Parked bytes are offered before an error is reported, so what arrived ahead of a break
        // is still delivered. A count of 0 with true means the body has ended.
        if (count > 0 || result_ == CURLE_OK) return true;
        error = curlErrorCode(result_);
        return false;
    }

    bool readData(void* buffer, std::size_t capacity, std::size_t& bytesRead, std::uint32_t& error) override {
        drive([&] { return unread() > 0; });
        bytesRead = std::min(capacity, unread());
        if (bytesRead == 0) {
            if (result_ == CURLE_OK) return true;
            error = curlErrorCode(result_);
            return false;
        }
        std::memcpy(buffer, pending_.data() + pendingStart_, bytesRead);
        pendingStart_ += bytesRead;
        // Everything was copied out, so the buffer can start over; clear() keeps its capacity.
        if (pendingStart_ == pending_.size()) {
            pending_.clear();
            pendingStart_ = 0;
        }
        return true;
    }

    // The parked bytes are handed out where they are: the caller hashes and
    // writes them from there, with no copy into a buffer of its own. They stay
    // in place until the transfer is driven again, at the next call.
    bool readInPlace(const char*& data, std::size_t capacity, char*, std::size_t& bytesRead,
                     std::uint32_t& error) override {
        drive([&] { return unread() > 0; });
        bytesRead = std::min(capacity, unread());
        data = pending_.data() + pendingStart_;
        if (bytesRead == 0) {
            if (result_ == CURLE_OK) return true;
            error = curlErrorCode(result_);
            return false;
        }
        // Only the start index moves. Clearing or erasing here would pull the bytes from under the
        // pointer just handed out; onBodyBytes() drops them when the next data arrives.
        pendingStart_ += bytesRead;
        return true;
    }

private:
    std::size_t unread() const { return pending_.size() - pendingStart_; }

    void finish(CURLcode result) {
        done_ = true;
        result_ = result;
    }

    // Runs the transfer on this thread until `ready` holds or it ends. Only the
    // time spent waiting here counts towards the receive time-out: the caller's
    // own work between two reads never makes the server look stalled.
    template <typename Ready>
    void drive(Ready ready) {
        lastActivity_ = Clock::now();
        while (!done_ && !ready()) {
            // Resumes only once the caller has taken every parked byte, which keeps memory bounded
            // however fast the server sends.
            if (paused_ && unread() == 0) {
                // Cleared before the call because curl_easy_pause() may run the write callback at
                // once, and that may pause again. For the same reason ready() is tested right
                // after, before any wait.
                paused_ = false;
                curl_easy_pause(slot_->easy, CURLPAUSE_CONT);
                if (ready()) break;
            }
            int running = 0;
            if (curl_multi_perform(slot_->multi, &running) != CURLM_OK) {
                finish(CURLE_FAILED_INIT);
                break;
            }
            int queued = 0;
            // The multi handle carries this one transfer, so a DONE message can only be its own.
            while (CURLMsg* message = curl_multi_info_read(slot_->multi, &queued)) {
                if (message->msg == CURLMSG_DONE) finish(message->data.result);
            }
            if (done_ || ready()) break;

            auto wait = kIdlePoll;
            // Until the request has gone out, the receive time-out is not applied here.
            if (requestSent_) {
                const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastActivity_);
                const auto limit = pool_->settings().receiveTimeout;
                if (silent >= limit) {
                    finish(CURLE_OPERATION_TIMEDOUT);
                    break;
                }
                // Never sleeps past the time-out: with a limit of 30000 ms and 29400 ms of
                // silence, the wait is 600 ms rather than 1000.
                wait = std::min(wait, limit - silent);
            }
            curl_multi_poll(slot_->multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        }
    }

    // Takes the status from curl itself, for the cases where body bytes or a clean end come before
    // onHeaderLine() has settled on a final header block.
    void markFinalHeaders() {
        long code = 0;
        curl_easy_getinfo(slot_->easy, CURLINFO_RESPONSE_CODE, &code);
        status_ = static_cast<int>(code);
        headersDone_ = true;
    }

    // curl follows these itself, unless the target would leave TLS.
    bool willFollow(int status) const {
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (!redirect || location_.empty()) return false;
        const bool toPlainHttp = location_.size() >= 7 && equalsNoCase(location_.substr(0, 7), "http://");
        return !(pool_->settings().secure && toPlainHttp);
    }

    void onHeaderLine(std::string_view line) {
        lastActivity_ = Clock::now();
        // A status line opens a new header block. What the block before it left is dropped, so a
        // redirect's Location or Content-Range cannot pass for the final answer's.
        if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
            location_.clear();
            contentRange_.clear();
            lineStatus_ = 0;
            const auto space = line.find(' ');
            if (space != std::string_view::npos) {
                // Reads digits up to the first other character: "HTTP/1.1 206 Partial Content"
                // goes 2, 20, 206.
                for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
                    lineStatus_ = lineStatus_ * 10 + (line[i] - '0');
                }
            }
            return;
        }
        const std::string_view content = trim(line);
        // The blank line closes the block. Interim answers and redirects to be followed are
        // skipped, as another block comes after them; anything else is final.
        if (content.empty()) {
            if (lineStatus_ >= 100 && lineStatus_ < 200) return;  // interim response
            if (willFollow(lineStatus_)) return;
            status_ = lineStatus_;
            headersDone_ = true;
            return;
        }
        const auto colon = content.find(':');
        if (colon == std::string_view::npos) return;
        const std::string_view name = content.substr(0, colon);
        if (equalsNoCase(name, "location")) {
            location_ = std::string(trim(content.substr(colon + 1)));
        } else if (equalsNoCase(name, "content-range")) {
            contentRange_ = std::string(trim(content.substr(colon + 1)));
        }
    }

    std::size_t onBodyBytes(const char* data, std::size_t size) {
        lastActivity_ = Clock::now();
        if (!headersDone_) markFinalHeaders();
        // With 120000 bytes unread, a chunk of 16384 makes 136384, over the limit of 131072, and
        // pauses. With nothing unread a chunk of any size is taken, otherwise an oversized one
        // could never get through.
        if (unread() > 0 && unread() + size > kPendingLimit) {
            paused_ = true;
            // Tells curl that none of the chunk was taken; it keeps the bytes and delivers them
            // again after the pause.
            return CURL_WRITEFUNC_PAUSE;
        }
        // Drops what the caller has read. Pointers given out by readInPlace() end here.
        if (pendingStart_ > 0) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_));
            pendingStart_ = 0;
        }
        pending_.insert(pending_.end(), data, data + size);
        return size;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
        return static_cast<CurlRequest*>(self)->onBodyBytes(data, size * count);
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        // curl passes one whole header line per call, not null-terminated, so the length has to
        // come from the arguments.
        static_cast<CurlRequest*>(self)->onHeaderLine(std::string_view(data, size * count));
        return size * count;
    }

    // curl calls this once the connection is ready and just before it sends the request, again for
    // each redirect it follows. The receive time-out starts counting from here.
    static int onRequestGoingOut(void* self, char*, char*, int, int) {
        auto* request = static_cast<CurlRequest*>(self);
        request->requestSent_ = true;
        request->lastActivity_ = Clock::now();
        return CURL_PREREQFUNC_OK;
    }

    // Shared ownership, so the destructor can still return the slot after the backend has gone.
    std::shared_ptr<CurlConnectionPool> pool_;
    std::unique_ptr<CurlSlot> slot_;
    std::string url_;

    bool added_ = false;
    bool requestSent_ = false;
    bool headersDone_ = false;
    bool paused_ = false;
    bool done_ = false;
    // Says how the transfer ended once done_ is set; CURLE_OK until then.
    CURLcode result_ = CURLE_OK;
    int lineStatus_ = 0;
    // Status of the final answer, while lineStatus_ follows each block and may hold a redirect's
    // or an interim one's.
    int status_ = 0;
    std::string location_;
    std::string contentRange_;
    std::string range_;  // curl's form of the Range header, empty for the whole body
    Clock::time_point lastActivity_ = Clock::now();

    // Parked body bytes; those before pendingStart_ have been handed out already.
    std::vector<char> pending_;
    std::size_t pendingStart_ = 0;
};

}  // namespace

std::unique_ptr<HttpBackendRequest> makeCurlRequest(std::shared_ptr<CurlConnectionPool> pool,
                                                    std::unique_ptr<CurlSlot> slot, std::string url) {
    return std::make_unique<CurlRequest>(std::move(pool), std::move(slot), std::move(url));
}
