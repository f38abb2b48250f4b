/*
 * Installs the two functions with which the session code makes the chat's push-message handler and
 * upload sender. Both come back as shared QObject pointers, so the code that asks for them needs
 * neither concrete class.
 */
#include "ChatSessionObjects.h"

#include "ChatUploadSender.h"
#include "MQTTMessageHandle.h"
#include "SessionObjectFactories.h"

#include <memory>

void gAppRegisterChatSessionObjects()
{
    SessionObjectFactories::setPushMessageHandlerFactory(
        [](const QString &serverUri, const QString &clientId, const QString &topic, int persistenceType,
           int qos) -> std::shared_ptr<QObject> {
            return std::make_shared<MQTTMessageHandle>(serverUri, clientId, topic, persistenceType, qos);
        });
    SessionObjectFactories::setChatUploadSenderFactory(
        [](FileTransferTaskQueue *queue) -> std::shared_ptr<QObject> {
            return std::make_shared<ChatUploadSender>(queue);
        });
}
