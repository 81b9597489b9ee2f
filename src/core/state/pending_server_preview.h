#pragma once
// The server preview a check thread waits on, while it waits: where the main window finds the
// rows to show (transport/check/server_preview.h) and the keep-alive the waiting thread sends.
// Set and cleared by the check thread; read by the GUI thread and by the wait of a question.

#include <QMutex>
#include <memory>

namespace vexo {

struct ServerPreviewRequest;

class PendingServerPreview {
public:
    void set(std::shared_ptr<ServerPreviewRequest> request)
    {
        QMutexLocker lock(&mutex_);
        request_ = std::move(request);
    }
    // Clears the slot when it still holds `request`.
    void clear(const ServerPreviewRequest* request)
    {
        QMutexLocker lock(&mutex_);
        if (request_.get() == request)
            request_.reset();
    }
    std::shared_ptr<ServerPreviewRequest> get() const
    {
        QMutexLocker lock(&mutex_);
        return request_;
    }

private:
    mutable QMutex mutex_;
    std::shared_ptr<ServerPreviewRequest> request_;
};

}  // namespace vexo
