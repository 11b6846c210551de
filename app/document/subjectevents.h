// The events that announce changes of subjects, folders, families and image matches through the
// document's event source. Each carries only ids; a field-less event says that a whole set changed.
#pragma once

#include <cstdint>

#include "core/eventbus.h"
#include "win32/cstring.h"

// ----- subjects ------------------------------------------------------------------------------

class ItemEvent : public Event {};

class AddItemEvent : public Event {
 public:
  explicit AddItemEvent(const CString& subject) : subjectId(subject) {}
  CString subjectId;
};

class RemoveItemEvent : public Event {
 public:
  explicit RemoveItemEvent(const CString& subject) : subjectId(subject) {}
  CString subjectId;
};

class ChangeItemEvent : public Event {
 public:
  explicit ChangeItemEvent(const CString& subject) : subjectId(subject) {}
  CString subjectId;
};

class ItemFolderEvent : public Event {
 public:
  ItemFolderEvent(const CString& subject, const CString& folder) : subjectId(subject), folderId(folder) {}
  CString subjectId;
  CString folderId;
};

class ItemAddFolderEvent : public ItemFolderEvent {
 public:
  using ItemFolderEvent::ItemFolderEvent;
};

class ItemRemoveFolderEvent : public ItemFolderEvent {
 public:
  using ItemFolderEvent::ItemFolderEvent;
};

class ItemRelationshipEvent : public Event {
 public:
  ItemRelationshipEvent(const CString& subject, const CString& folder)
      : subjectId(subject), folderId(folder) {}
  CString subjectId;
  CString folderId;
};

class ItemAddRelationshipEvent : public ItemRelationshipEvent {
 public:
  using ItemRelationshipEvent::ItemRelationshipEvent;
};

class ItemSetRelationshipEvent : public ItemRelationshipEvent {
 public:
  using ItemRelationshipEvent::ItemRelationshipEvent;
};

class ItemRemoveRelationshipEvent : public ItemRelationshipEvent {
 public:
  using ItemRelationshipEvent::ItemRelationshipEvent;
};

class HeightSettingsChangeEvent : public Event {};

// ----- folders -------------------------------------------------------------------------------

class FolderEvent : public Event {};

// The base of the folder events that name one folder; not raised by itself.
class FolderIdEvent : public Event {
 public:
  explicit FolderIdEvent(const CString& folder) : folderId(folder) {}
  CString folderId;
};

class AddFolderEvent : public FolderIdEvent {
 public:
  using FolderIdEvent::FolderIdEvent;
};

class RemoveFolderEvent : public FolderIdEvent {
 public:
  using FolderIdEvent::FolderIdEvent;
};

class RenameFolderEvent : public FolderIdEvent {
 public:
  using FolderIdEvent::FolderIdEvent;
};

class ChangeFolderEvent : public FolderIdEvent {
 public:
  using FolderIdEvent::FolderIdEvent;
};

class FolderChangedEvent : public FolderIdEvent {
 public:
  using FolderIdEvent::FolderIdEvent;
};

class FolderTagsEvent : public FolderIdEvent {
 public:
  using FolderIdEvent::FolderIdEvent;
};

class MoveFolderEvent : public Event {
 public:
  MoveFolderEvent(const CString& folder, const CString& oldParent, const CString& newParent)
      : folderId(folder), oldParentId(oldParent), newParentId(newParent) {}
  CString folderId;
  CString oldParentId;
  CString newParentId;
};

// ----- families ------------------------------------------------------------------------------

class FamilyEvent : public Event {};

// The base of the family events that name one family; not raised by itself.
class FamilyIdEvent : public Event {
 public:
  explicit FamilyIdEvent(const CString& family) : familyId(family) {}
  CString familyId;
};

class AddFamilyEvent : public FamilyIdEvent {
 public:
  using FamilyIdEvent::FamilyIdEvent;
};

class RemoveFamilyEvent : public FamilyIdEvent {
 public:
  using FamilyIdEvent::FamilyIdEvent;
};

class RenameFamilyEvent : public FamilyIdEvent {
 public:
  using FamilyIdEvent::FamilyIdEvent;
};

class ChangeFamilyEvent : public FamilyIdEvent {
 public:
  using FamilyIdEvent::FamilyIdEvent;
};

class FamilyTagsEvent : public FamilyIdEvent {
 public:
  using FamilyIdEvent::FamilyIdEvent;
};

class FamilyItemsEvent : public FamilyIdEvent {
 public:
  using FamilyIdEvent::FamilyIdEvent;
};

class MoveFamilyEvent : public Event {
 public:
  MoveFamilyEvent(const CString& family, const CString& oldSet, const CString& newSet)
      : familyId(family), oldSetId(oldSet), newSetId(newSet) {}
  CString familyId;
  CString oldSetId;
  CString newSetId;
};

class FamilyFolderEvent : public Event {
 public:
  FamilyFolderEvent(const CString& family, const CString& folder) : familyId(family), folderId(folder) {}
  CString familyId;
  CString folderId;
};

class FamilyAddFolderEvent : public FamilyFolderEvent {
 public:
  using FamilyFolderEvent::FamilyFolderEvent;
};

class FamilyRemoveFolderEvent : public FamilyFolderEvent {
 public:
  using FamilyFolderEvent::FamilyFolderEvent;
};

// The base of the family-set events; not raised by itself.
class FamilySetIdEvent : public Event {
 public:
  explicit FamilySetIdEvent(const CString& set) : setId(set) {}
  CString setId;
};

class AddFamilySetEvent : public FamilySetIdEvent {
 public:
  using FamilySetIdEvent::FamilySetIdEvent;
};

class RemoveFamilySetEvent : public FamilySetIdEvent {
 public:
  using FamilySetIdEvent::FamilySetIdEvent;
};

class RenameFamilySetEvent : public FamilySetIdEvent {
 public:
  using FamilySetIdEvent::FamilySetIdEvent;
};

// ----- image matches -------------------------------------------------------------------------

class MatchEvent : public Event {
 public:
  explicit MatchEvent(const CString& match) : matchId(match) {}
  CString matchId;
};

class MatchAddedEvent : public MatchEvent {
 public:
  // before: the entry the new one was inserted before; empty when it was appended.
  MatchAddedEvent(const CString& match, const CString& before) : MatchEvent(match), beforeId(before) {}
  CString beforeId;
};

class MatchChangedEvent : public MatchEvent {
 public:
  using MatchEvent::MatchEvent;
};

class MatchRemovedEvent : public MatchEvent {
 public:
  using MatchEvent::MatchEvent;
};

// The match was just given an object.
class MatchedWithEvent : public MatchEvent {
 public:
  using MatchEvent::MatchEvent;
};

// The match is about to lose its object; raised before the change.
class UnmatchingWithEvent : public MatchEvent {
 public:
  using MatchEvent::MatchEvent;
};

// A slide of matches begins and ends.
class MatchMovingEvent : public Event {};
class MatchMovedEvent : public Event {};
// Bracket a run of many match changes.
class MatchMultipleBeginEvent : public Event {};
class MatchMultipleEndEvent : public Event {};
class MatchTableLockEvent : public Event {};
