import QtQuick
import Varnesk.Theme
import Varnesk.Widgets
import Varnesk.Chat

// The text of a bubble: the body with its links, and under a long one the toggle that shows it
// whole or shortened.
Column {
    id: part

    required property RoomChatViewModel chat
    required property string messageId
    required property string body
    required property bool expanded
    required property color textColor
    required property color linkColor
    required property real maxBubbleWidth

    // What the text shows. The link colours follow this, not the edit's text, which the
    // colouring itself touches.
    readonly property string shownText: expanded || shortened === "" ? body : shortened
    readonly property string shortened: body.length > 0
        ? chat.timeline.collapsedBody(body, bodyText.font, maxBubbleWidth - 28) : ""
    readonly property real naturalWidth: Math.max(bodyText.visible ? measure.implicitWidth : 0,
                                                  toggle.visible ? toggle.implicitWidth : 0)

    function flipExpanded() {
        chat.timeline.setExpanded(messageId, !expanded)
    }

    spacing: 4

    // The text's width unwrapped, measured apart: the edit's own changes with the width it is
    // given, which follows this.
    PlainLabel {
        id: measure

        visible: false
        text: bodyText.visible ? part.shownText : ""
        font: bodyText.font
    }
    PlainTextEdit {
        id: bodyText

        objectName: "bodyText"
        visible: part.body.length > 0
        width: parent.width
        text: part.shownText
        textStyle: ({ pixelSize: 14, weight: 400, lineHeight: 1.45, color: part.textColor })

        LinkHighlighter {
            id: links

            document: bodyText.textDocument
            text: part.shownText
            linkColor: part.linkColor
        }
        HoverHandler {
            id: hover

            cursorShape: links.linkAt(bodyText.positionAt(hover.point.position.x, hover.point.position.y)) !== ""
                ? Qt.PointingHandCursor : Qt.IBeamCursor
        }
        // A passive grab: the edit takes the press for selecting, which would cancel an
        // exclusive one; a drag that selects is no tap.
        TapHandler {
            objectName: "linkTap"
            gesturePolicy: TapHandler.DragThreshold
            onTapped: (eventPoint) => {
                const run = links.linkAt(bodyText.positionAt(eventPoint.position.x, eventPoint.position.y))
                if (run !== "")
                    part.chat.messageActions.openLink(run)
            }
        }
    }
    PlainLabel {
        id: toggle

        objectName: "collapseToggle"
        visible: part.shortened !== ""
        text: part.expanded ? part.chat.labels.showLess : part.chat.labels.viewAll
        textStyle: ({ pixelSize: 12, weight: 600, lineHeight: 1.2, color: part.linkColor })
        activeFocusOnTab: visible
        Accessible.role: Accessible.Button
        Accessible.focusable: true
        Accessible.onPressAction: part.flipExpanded()
        Keys.onSpacePressed: part.flipExpanded()
        Keys.onReturnPressed: part.flipExpanded()
        TapHandler { onTapped: part.flipExpanded() }
        FocusRing {
            anchors.fill: parent
            anchors.margins: -2
            radius: 4
            shown: parent.activeFocus
        }
    }
}
