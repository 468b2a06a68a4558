import QtQuick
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
        // Its links are the keyboard's to reach; a text without any stays out of the way.
        activeFocusOnTab: links.hasLinks
        // A screen reader meets the keyboard's current link.
        Accessible.ignored: !links.hasLinks
        Accessible.role: Accessible.Link
        Accessible.name: links.currentLink
        Accessible.focusable: links.hasLinks

        LinkHighlighter {
            id: links

            document: bodyText.textDocument
            text: part.shownText
            linkColor: part.linkColor
            onActivated: (link) => part.chat.messageActions.openLink(link)
        }
        // Around the keyboard's current link; one that wraps is ringed over the lines it takes.
        // In the link's colour: the accent would not show on the own messages' accent fill.
        FocusRing {
            // layout: read so that a text laid out again moves the ring with it.
            function at(position, layout) {
                return position < 0 ? Qt.rect(0, 0, 0, 0) : bodyText.positionToRectangle(position)
            }
            readonly property rect first: at(links.currentStart, bodyText.width + bodyText.contentHeight)
            readonly property rect last: at(links.currentEnd, bodyText.width + bodyText.contentHeight)
            readonly property bool oneLine: first.y === last.y

            objectName: "linkFocus"
            shown: bodyText.activeFocus && links.currentStart >= 0
            x: (oneLine ? first.x : 0) - 2
            y: first.y - 1
            width: (oneLine ? last.x - first.x : bodyText.width) + 4
            height: last.y + last.height - first.y + 2
            radius: 3
            border.color: part.linkColor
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
        text: part.expanded ? part.chat.timeline.texts.showLess : part.chat.timeline.texts.viewAll
        textStyle: ({ pixelSize: 12, weight: 600, lineHeight: 1.2, color: part.linkColor })
        activeFocusOnTab: visible
        Accessible.role: Accessible.Button
        Accessible.focusable: true
        Accessible.onPressAction: part.flipExpanded()
        Keys.onSpacePressed: part.flipExpanded()
        Keys.onReturnPressed: part.flipExpanded()
        TapHandler { onTapped: part.flipExpanded() }
        // In the link's colour, as the link ring: the accent would not show on the own messages'
        // accent fill.
        FocusRing {
            objectName: "toggleFocus"
            anchors.fill: parent
            anchors.margins: -2
            radius: 4
            shown: parent.activeFocus
            border.color: part.linkColor
        }
    }
}
