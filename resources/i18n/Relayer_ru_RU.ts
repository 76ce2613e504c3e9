<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>GeneralSettings</name>
    <message>
        <source>General settings</source>
        <translation>Общие настройки</translation>
    </message>
    <message>
        <source>Interface</source>
        <translation>Интерфейс</translation>
    </message>
    <message>
        <source>Font size</source>
        <translation>Размер шрифта</translation>
    </message>
    <message>
        <source> pt</source>
        <translation> пт</translation>
    </message>
    <message>
        <source>Reset font size</source>
        <translation>Сбросить размер шрифта</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message>
        <source>Language changes take effect after restarting the application.</source>
        <translation>Смена языка вступит в силу после перезапуска приложения.</translation>
    </message>
    <message>
        <source>Launch at OS startup</source>
        <translation>Запускать при старте ОС</translation>
    </message>
    <message>
        <source>Start minimized</source>
        <translation>Запускать свёрнутым</translation>
    </message>
    <message>
        <source>Jornal</source>
        <translation>Журнал</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Фильтр</translation>
    </message>
    <message>
        <source>Clear log</source>
        <translation>Очистить журнал</translation>
    </message>
    <message>
        <source>Trace</source>
        <translation>Трассировка</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Отладка</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Critical</source>
        <translation>Критическая</translation>
    </message>
    <message>
        <source>System language</source>
        <translation>Системный язык</translation>
    </message>
</context>
<context>
    <name>InfoBox</name>
    <message>
        <source>Information</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>In background</source>
        <translation>В фоне</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Выйти</translation>
    </message>
</context>
<context>
    <name>RemoveRelayer</name>
    <message>
        <source>Translation delete</source>
        <translation>Удаление трансляции</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
</context>
<context>
    <name>WarningBox</name>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ок</translation>
    </message>
</context>
<context>
    <name>AddUser</name>
    <message>
        <source>Add user</source>
        <translation>Добавить пользователя</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Имя пользователя</translation>
    </message>
    <message>
        <source>The user already exists</source>
        <translation>Такой пользователь уже существует</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Repeat password</source>
        <translation>Повторите пароль</translation>
    </message>
    <message>
        <source>Incorrect password repeat</source>
        <translation>Пароли не совпадают</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
</context>
<context>
    <name>EditUser</name>
    <message>
        <source>Edit name</source>
        <translation>Изменить имя</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Имя пользователя</translation>
    </message>
    <message>
        <source>The user already exists</source>
        <translation>Такой пользователь уже существует</translation>
    </message>
    <message>
        <source>Edit password</source>
        <translation>Изменить пароль</translation>
    </message>
    <message>
        <source>Current password</source>
        <translation>Текущий пароль</translation>
    </message>
    <message>
        <source>Incorrect password</source>
        <translation>Неверный пароль</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Новый пароль</translation>
    </message>
    <message>
        <source>Repeat new password</source>
        <translation>Повторите новый пароль</translation>
    </message>
    <message>
        <source>Incorrect password repeat</source>
        <translation>Пароли не совпадают</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Изменить</translation>
    </message>
</context>
<context>
    <name>EventCodes</name>
    <message>
        <source>Event codes</source>
        <translation>Коды событий</translation>
    </message>
    <message>
        <source>Add table</source>
        <translation>Добавить таблицу</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>Duplicate table</source>
        <translation>Копировать таблицу</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Копировать</translation>
    </message>
    <message>
        <source>Delete table</source>
        <translation>Удалить таблицу</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Only active</source>
        <translation>Только активные</translation>
    </message>
    <message>
        <source>Add event</source>
        <translation>Добавить событие</translation>
    </message>
    <message>
        <source>Reset changes</source>
        <translation>Сбросить изменения</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Input title</source>
        <translation>Описание входа</translation>
    </message>
    <message>
        <source>Output title</source>
        <translation>Описание выхода</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Активно</translation>
    </message>
    <message>
        <source>Input code</source>
        <translation>Входной код</translation>
    </message>
    <message>
        <source>Output code</source>
        <translation>Выходной код</translation>
    </message>
    <message>
        <source>Repeat input codes:
%1</source>
        <translation>Повторяющиеся входные коды:
%1</translation>
    </message>
    <message>
        <source>Delete event</source>
        <translation>Удалить событие</translation>
    </message>
    <message>
        <source>Create a replacement table first.</source>
        <translation>Сначала создайте таблицу замены.</translation>
    </message>
    <message>
        <source>No replacement table is selected.</source>
        <translation>Таблица замены не выбрана.</translation>
    </message>
    <message>
        <source>%1 replacing codes were applied</source>
        <translation>Применено кодов замены: %1</translation>
    </message>
    <message>
        <source>All replacing codes removed</source>
        <translation>Все коды замены сняты</translation>
    </message>
    <message>
        <source>New table name:</source>
        <translation>Имя новой таблицы:</translation>
    </message>
    <message>
        <source>Unable to create the table.</source>
        <translation>Не удалось создать таблицу.</translation>
    </message>
    <message>
        <source>Select a table to duplicate.</source>
        <translation>Выберите таблицу для копирования.</translation>
    </message>
    <message>
        <source>Table name for the copy:</source>
        <translation>Имя таблицы для копии:</translation>
    </message>
    <message>
        <source>Unable to duplicate the table.</source>
        <translation>Не удалось скопировать таблицу.</translation>
    </message>
    <message>
        <source>Select a table to delete.</source>
        <translation>Выберите таблицу для удаления.</translation>
    </message>
    <message>
        <source>Delete the replacement table &quot;%1&quot;?
Lines using it will be switched to &quot;No replacement&quot;.</source>
        <translation>Удалить таблицу замены «%1»?
Линии, которые её используют, будут переключены на «Без замены».</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Unable to delete the table.</source>
        <translation>Не удалось удалить таблицу.</translation>
    </message>
    <message>
        <source>Replacement table</source>
        <translation>Таблица замены</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>Login</name>
    <message>
        <source>RelayStation</source>
        <translation>RelayStation</translation>
    </message>
    <message>
        <source>No user exists yet. Choose the name and password of the first user.</source>
        <translation>Пользователей ещё нет. Задайте имя и пароль первого пользователя.</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Пользователь</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Repeat password</source>
        <translation>Повторите пароль</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Войти</translation>
    </message>
    <message>
        <source>Create and log in</source>
        <translation>Создать и войти</translation>
    </message>
    <message>
        <source>Insert user&apos;s name</source>
        <translation>Введите имя пользователя</translation>
    </message>
    <message>
        <source>Insert user&apos;s password</source>
        <translation>Введите пароль пользователя</translation>
    </message>
    <message>
        <source>Too many failed attempts. Try again in %1 s.</source>
        <translation>Слишком много неудачных попыток. Повторите через %1 с.</translation>
    </message>
    <message>
        <source>Incorrect login or password</source>
        <translation>Неверный логин или пароль</translation>
    </message>
    <message>
        <source>Too many failed attempts. Logging in is paused for %1 s.</source>
        <translation>Слишком много неудачных попыток. Вход приостановлен на %1 с.</translation>
    </message>
    <message>
        <source>The passwords do not match.</source>
        <translation>Пароли не совпадают.</translation>
    </message>
    <message>
        <source>Users exist already. Log in as one of them.</source>
        <translation>Пользователи уже есть. Войдите под одним из них.</translation>
    </message>
</context>
<context>
    <name>Users</name>
    <message>
        <source>Add user</source>
        <translation>Добавить пользователя</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Имя пользователя</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Действия</translation>
    </message>
    <message>
        <source>Change user password</source>
        <translation>Изменить пароль пользователя</translation>
    </message>
    <message>
        <source>Rename user</source>
        <translation>Переименовать пользователя</translation>
    </message>
    <message>
        <source>Delete user</source>
        <translation>Удалить пользователя</translation>
    </message>
    <message>
        <source>It is forbidden to delete
the last user</source>
        <translation>Запрещено удалять
последнего пользователя</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the user?</source>
        <translation>Вы уверены, что хотите удалить пользователя?</translation>
    </message>
    <message>
        <source>User delete</source>
        <translation>Удаление пользователя</translation>
    </message>
</context>
</TS>
