#pragma once

#include "DevRecords.h"

#include <QString>
#include <QtGlobal>

// A department of a company's organisation; parentId 0: right under the company.
struct DevDepartment
{
    qint64 id = 0;
    qint64 companyId = 0;
    qint64 parentId = 0;
    QString name;
    bool isValid() const { return id > 0; }
};

// One item shared with one user: who shared it and when ("yyyy-MM-dd hh:mm:ss").
struct DevItemShare
{
    qint64 itemId = 0;
    bool isFolder = true;
    qint64 userId = 0;
    qint64 sharerId = 0;
    QString shareTime;
};

// A colleague who shared with a user, and when he last did ("yyyy-MM-dd hh:mm:ss").
struct DevSharer
{
    qint64 userId = 0;
    QString lastShareTime;
};

// A user as the contact lists show him: with the department he sits in (0: right under the company).
struct DevColleague : DevUser
{
    qint64 departmentId = 0;
};
